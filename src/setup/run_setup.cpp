// The ordered set-up of a run: brix::init and the small library entries beside it.
//
// Steps whose service this build does not have yet stop the run there with "not available in this
// build" (naming the service) whenever the run reaches them; they never pretend the step ran.
#include "core/plugin_hooks.h"
#include "setup/run_setup.h"

#include <iostream>
#include <string>
#include <vector>

#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "beam/phase_space_manager.h"
#include "beam/primary_lists.h"
#include "beam/raster_input.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/communicator.h"
#include "core/data_manager.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "core/random_seeds.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/semaphores.h"
#include "core/verbosity.h"
#include "core/version.h"
#include "geometry/region_manager.h"
#include "input/global_keywords.h"
#include "input/input_location.h"
#include "input/known_symbols.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "materials/mat_part_properties.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "materials/stopping_power_table.h"
#include "output/plane_crossing_scorers.h"
#include "physics/activation_manager.h"
#include "physics/energy_straggling.h"
#include "physics/ionization_detail_manager.h"
#include "physics/mcs.h"
#include "physics/nuclear_inelastic_data.h"
#include "radiobiology/optimizer.h"
#include "radiobiology/rbe_manager.h"
#include "setup/affine_loading.h"
#include "setup/array_resampling.h"
#include "setup/beam_particle_checks.h"
#include "setup/delivery_loading.h"
#include "setup/dormant_keys.h"
#include "setup/legacy_grid.h"
#include "setup/mass_attenuation.h"
#include "setup/material_setup.h"
#include "setup/random_setup.h"
#include "setup/region_loading.h"
#include "setup/residual_tables.h"
#include "setup/roi_setup.h"
#include "setup/spectrum_scorers.h"
#include "setup/stopping_power_import.h"
#include "tracking/gpu_engine_glue.h"
#include "tracking/variance_reduction.h"

namespace brix {

namespace {

// The scattering test of a negative mcsMode: the first pencil beam's particle, energy, origin and
// direction cross one voxel depth of water (hs along z) nprim times; the test writes "mcs.txt" and ends
// the run.
[[noreturn]] void runScatteringTest() {
  if (penbeams.empty()) {
    std::cerr << redcolor << "Error: the scattering test (negative mcsMode) needs a pencil beam; this run has none"
              << normalcolor << "\n";
    haltWithError();
  }
  const PencilBeam& pb = penbeams.front();
  Ray ray = blankRay();
  ray.iray = pb.particle;
  ray.T = pb.T;
  ray.x = pb.P;
  ray.v = pb.v;
  ray.wei = 1;
  ray.generation = 1;
  ray.ireg = 255;
  mcsTest(ray, *rootRNG, hs[2], nprim > 0 ? unsigned(nprim) : 0u);
}


// A section heading: at level above 0 a separator (when asked) and a newline come first; the heading is
// magenta at level 0 or more; above 0 one or two newlines follow.
void sectionStart(const char* heading, int level, bool separator, int newlines = 2) {
  if (level > 0) {
    if (separator) hline("-", std::cout);
    std::cout << "\n";
  }
  if (level >= 0) std::cout << magentacolor << heading << normalcolor;
  if (level > 0)
    for (int i = 0; i < newlines; ++i) std::cout << "\n";
}

// At level 0 the section ends with a green "OK".
void sectionEnd(int level) {
  if (level == 0) std::cout << greencolor << "OK" << normalcolor << "\n";
  std::cout.flush();
}

void packageStart(const char* text) {
  if (Verbose[kVerbosityPhysics] > 0) std::cout << magentacolor << text << normalcolor << "\n";
}

[[noreturn]] void packageError(const char* text) {
  std::cout.flush();
  std::cerr << "\t" << redcolor << "[ERROR]" << normalcolor << "\n" << text << "\n" << std::flush;
  haltWithError();
}

// The legacy single-beam keys (pbE, pbFWHM, ...) define the default beam of the built-in field "Field_0".
void loadLegacyDefaultBeam() {
  const bool show = Verbose[kVerbositySource] >= 3;
  const std::string frame(61, '=');
  if (show) std::cout << frame << "\npb Legacy Definition: \n\t" << pbLegacyDefinition << "\n" << frame << "\n";
  pbdefault.init("0 0 ; " + pbLegacyDefinition);
  if (show) {
    std::cout << frame << "\n";
    pbdefault.info(std::cout, 0);
    std::cout << frame << "\n";
  }
}

// Every beam's energy lies on the stopping-power tables of its particle: above their last energy the
// transport would read the last value of every table, below their first (1e-30 MeV) it would stop the
// primary where it starts, and the dose would be physics nobody checked. A table that ends at the beam's
// energy per atomic mass unit reaches it (within kTableEndRounding, as the table's import compares them).
void checkBeamEnergies() {
  for (const PencilBeam& b : penbeams) {
    float top = 0, bottom = 0;
    for (int imat = 0; imat < Nmat; ++imat) {
      const SPTable* t = spManager.getTable(imat, b.particle);
      if (t == nullptr) continue;
      if (t->Emax > top) top = t->Emax;
      if (t->Emin > 0 && (bottom == 0 || t->Emin < bottom)) bottom = t->Emin;
    }
    const bool above = top > 0 && b.T > top * (1 + kTableEndRounding),
               below = bottom > 0 && b.T < bottom * (1 - kTableEndRounding);
    if (!above && !below) continue;
    const double perNucleon = b.particle < PData.size() && PData[b.particle].A > 0 ? PData[b.particle].A : 1;
    const float edge = above ? top : bottom;
    std::cout.flush();
    std::cerr << redcolor << "Error in definition of pencil beam with ID = " << b.ID << " for field " << b.fieldID
              << (b.inputLine > 0 ? " (" + inputLineName(b.inputLine) + ")" : std::string())
              << "\nits kinetic energy " << b.T << " MeV (" << b.T / perNucleon << " MeV/u) lies "
              << (above ? "above" : "below") << " the stopping-power tables of its particle, which "
              << (above ? "end" : "start") << " at " << edge << " MeV (" << edge / perNucleon
              << " MeV/u)\nPlease check the energy and its unit (T and E in MeV, Tu and Eu in MeV/u)"
              << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
}

// Nuclear interactions on, but the ions of some beam have no model of them: the run tracks them as if no
// nuclear reaction happened, so it says so, once per species. (A user source names its particles only as
// it hands them over, after the set-up: its beams are not looked at here.)
void warnBeamsWithoutNuclearModel() {
  if (isGeorayOnly || lUseUserSource) return;
  std::vector<uint8_t> species;
  species.reserve(penbeams.size());
  for (const PencilBeam& b : penbeams) species.push_back(b.particle);
  for (const uint8_t p : ionsWithoutNuclearModel(species))
    std::cerr << orangecolor << noNuclearModelWarning(p) << normalcolor << "\n" << std::flush;
}

void packageOK() {
  if (Verbose[kVerbosityPhysics] > 0) std::cout << "\t" << greencolor << "[OK]" << normalcolor << "\n";
}

// The names older inputs may still carry; accepted without being read.
constexpr const char* kAcceptedNames =
    "lPBUnitFluence pbLineFilterDs lplotray lwriteCTtxt lwriteROItxt lwriteDoseML lwriteBinMatlab lwriteCTbin "
    "lSkimmerMode CTfname nhist lDebugPrimaryLog lReplayPrimaryLog istartPrimaryLog dirReplayPrimaryLog "
    "lUndumpRay lRippleFilter rfSpacing rfD0 rfD1 rfRho trackingDebugMode lMCSLateralDisplacement "
    "lApplyDASKBeamlineFilter beamlineWETDASK lPencilBeamMode sourceDistanceToIsoCenterPlane lCTClipping "
    "nprimClipping lKALPPhaseSpace HU2RhoCalibration lErrorFinderMode debugNegativeEdep lMap3d_deflate "
    "lBeamlinePhaseSpace lDumpPrimaryList lUndumpPrimaryList isoCenter randSeedPB";

// Where each unknown name of the main input stands: the file and line the user wrote it in (the main
// input or one of its include files).
void listUnknownParameterLines(const std::string& known) {
  const std::vector<std::string> knownList = strtokens(known, " \t");
  const std::vector<std::string> accepted = strtokens(kAcceptedNames, " \t");
  for (const auto& sec : gBRIX.sections) {
    if (sec->kind != ParsedBlock::kParameters) continue;
    for (const std::string& piece : strtokens(sec->text, ";")) {
      const std::string n = trim(piece.substr(0, piece.find('=')));
      const bool axis =
          n.size() > 2 && n[n.size() - 2] == '.' && std::string("xyz").find(n.back()) != std::string::npos;
      if (n.empty() || findInList(n, knownList) || findInList(n, accepted) ||
          (axis && findInList(n.substr(0, n.size() - 2), knownList)))
        continue;
      std::cerr << redcolor << "\t" << n << " : " << inputLineName(sec->firstLine) << normalcolor << "\n";
    }
  }
}

// Step 32: every name and line of the input was read.
void verifyCompleteParsing() {
  const int Vi = Verbose[kVerbosityInput];
  sectionStart("Verify complete parsing of input file: ", Vi, true);
  // The names the plugins read while they started are known too.
  std::vector<std::string> knownNames = getKnownSymbols();
  knownNames.insert(knownNames.end(), pluginParameterNames.begin(),
                    pluginParameterNames.end());
  const std::string known = join(knownNames, " ");
  if (Vi > 0) std::cout << "\tdetect unknown or invalid symbols: ";
  if (!lHelpUsage && lUsePlugins) {
    if (detectUnknownSymbols(gBRIX.parNames(), known, kAcceptedNames) != 0) {
      std::cerr << redcolor << "\nError: invalid or unknown parameters in input file" << normalcolor << "\n";
      listUnknownParameterLines(known);
      std::cout.flush();
      haltWithError();
    }
  }
  if (Vi > 0) std::cout << "\t" << greencolor << "OK" << normalcolor << "\n";
  popKnownSymbolsStack();

  if (Vi > 0) std::cout << "\tchecked unparsed parameters: ";
  if (gBRIX.checkUnparsedParameters() != 0) {
    std::cout.flush();
    std::cerr << redcolor << "\nError: unparsed parameters (maybe unknown):\n";
    gBRIX.listUnparsedParameters(std::cerr);
    std::cerr << normalcolor << std::flush;
    std::exit(kExitError);
  }
  if (Vi > 0) std::cout << "\t" << greencolor << "OK" << normalcolor << "\n";

  const std::string rule(80, '-');
  if (Vi > 0) std::cout << "\tchecked unknown input lines: ";
  if (gBRIX.checkUnknownLines() != 0) {
    std::cout.flush();
    std::cerr << redcolor << "\nError: unknown input lines\n" << rule << "\n" << magentacolor;
    gBRIX.listUnknownLines(std::cerr);
    std::cerr << redcolor << rule << "\nPlease comment out or remove these lines from input" << normalcolor << "\n"
              << std::flush;
    std::exit(kExitError);
  }
  if (Vi > 0) std::cout << "\t" << greencolor << "OK" << normalcolor << "\n";

  if (Vi > 0) std::cout << "\tchecked unparsed sections: ";
  if (gBRIX.checkUnparsedSections() != 0) {
    std::cout.flush();
    std::cerr << redcolor << "\nError: unparsed sections (maybe unknown or misspelled or empty)\n" << rule << "\n"
              << magentacolor;
    gBRIX.listUnparsedSections(std::cerr);
    std::cerr << redcolor << rule << normalcolor << "\n" << std::flush;
    std::exit(kExitError);
  }
  std::cout << "\t" << greencolor << "OK" << normalcolor << "\n";
}

}  // namespace

void requestDoseToWaterScoring() {
  for (Region& r : regManager.regions) {
    RegionScorerManager& m = r.scorerManager;
    const int slot = m.findScorer(dose2waterScorer);
    if (slot < 0 || m.scorers[slot].ncomp > 0 || r.Imat == nullptr) continue;
    const std::size_t n = r.isHomogeneous ? 1 : voxelCount(r.nn);
    std::vector<bool> seen(static_cast<std::size_t>(matManager.nmat()), false);
    std::string own;
    for (std::size_t j = 0; j < n; ++j) {
      const int imat = r.Imat[j];
      if (imat < 0 || static_cast<std::size_t>(imat) >= seen.size() || seen[static_cast<std::size_t>(imat)]) continue;
      seen[static_cast<std::size_t>(imat)] = true;
      if (spManager.hasOwnWaterRatio(imat)) own += (own.empty() ? "" : ", ") + matManager.getMat_ID(imat);
    }
    if (own.empty()) continue;
    m.scorers[slot].ncomp = 1;
    if (Verbose[kVerbosityMaterials] >= 3)
      std::cout << "Dose to water of region " << r.ID << " is scored step by step, with the stopping powers of "
                << "water over those of " << own << " at each step's energy\n";
  }
}

void applyRunModeSwitches() {
  if (lRecalculationMode) lStoreDijInMemory = lSaveDijToDisk = lOptimize = false;
  if (lTPSMode) lScoringij = lStoreDijInMemory = lSaveDijToDisk = true;
  if (lPencilBeamMode) {
    lScoringij = true;
    lStoreDijInMemory = lSaveDijToDisk = false;
  }
  if (lwriteDijbin || lwriteddd_x || lwriteddd_y || lwriteddd_z || lwriteddd_x_bin || lwriteddd_y_bin ||
      lwriteddd_z_bin)
    lScoringij = lStoreDijInMemory = lSaveDijToDisk = true;
  if (pluginHooks.wantsInfluenceMatrix()) lScoringij = true;  // a plugin works per pencil beam
}

void init() {
  // 1. The mutex pools.
  initSemaphores();
  initPluginSemaphores();
  // 2. The packed data repository.
  dataManager.init(joinPath(brixdir, "libBrix.data"));
  const int Vi = Verbose[kVerbosityInput];
  // 3-4.
  if (Vi > 0) std::cout << "==> init\n";
  particleManager.init();
  // 5. Every parameter name read from now on is registered as known.
  pushKnownSymbolsStack();
  // 6. Global switches and settings requests.
  sectionStart("Parsing main input: ", Vi, false, 1);
  readinput();
  loadSettingsRequests();
  warnDormantKeys();
  sectionEnd(Vi);

  // 7. Random seeds.
  initRand();
  // 8-10. Discontinued keys, transformations, regions.
  loadAuxiliaryFiles();
  loadAffineTransformations();
  loadRegions();
  // 11. Fields.
  loadFields();
  // 12-14. Test set-up, legacy phantom keys, the default hierarchy.
  if (lTest_dint) setInput_Test_dint();
  if (!regPhantomDefined) checkQuickAndDirtyGeometryInput();
  regManager.setDefaultHierarchy();
  // Every region is known now: before any voxel grid is allocated, the grids must fit the machine's memory.
  regManager.checkGridMemory();
  regManager.info();

  // 15-16. Materials and the empty material-particle table.
  sectionStart("Material definitions: ", Verbose[kVerbosityMaterials], false, 1);
  initMaterials();
  sectionEnd(Verbose[kVerbosityMaterials]);
  matPartMatrix.resize(static_cast<std::size_t>(Nmat) * static_cast<std::size_t>(Npart));

  // 17-20. Scoring packages.
  sectionStart("Activation: ", Verbose[kVerbosityActivation], true);
  initActivation();
  sectionEnd(Verbose[kVerbosityActivation]);
  sectionStart("Spectra scorer: ", Vi, true);
  initSpectraScorer();
  sectionEnd(Vi);
  sectionStart("Ionization Detail: ", Vi, true);
  initIonizationDetail();
  sectionEnd(Vi);
  initPlaneCrossingScorers();
  checkReadBackFiles();  // the engine is chosen now: the dump it would read is known

  // 21. Sources.
  sectionStart("Sources: ", Verbose[kVerbositySource], true);
  checkRasterInput();
  if (lBeamlinePhaseSpace) {
    // The machine energy table alone; its errors name the key that asked for it.
    phaseSpaceManager.requestedBy =
        "lBeamlinePhaseSpace = true (" + inputLineName(keywordLine("lBeamlinePhaseSpace")) + ")";
    phaseSpaceManager.init(nullptr);
  }
  if (!rasterInput.lDefined) {
    fieldsInfo();
    if (regManager.fields.size() == 1 && regManager.fields[0].ID == "Field_0") loadLegacyDefaultBeam();
    loadPBMasters();
    loadPencilBeams();
    loadDeliverySequence();
  }
  sectionEnd(Verbose[kVerbositySource]);

  // 22. Physics packages.
  const int Vp = Verbose[kVerbosityPhysics];
  sectionStart("Physics packages: ", Vp, true);
  packageStart("Init Energy loss and Stopping power package:");
  initStoppingPower();
  packageOK();
  if (lTest_fluc) {
    std::cerr << redcolor << "lTest_fluc not implemented yet" << normalcolor << "\n";
    haltWithError();
  }
  if (lTest_mcs) {
    std::cerr << redcolor << "lTest_mcs not implemented yet" << normalcolor << "\n";
    haltWithError();
  }
  packageStart("Init Energy Fluctuation package:");
  checkBeamEnergies();
  if (initEnergyStraggling() != 0) packageError("Error in loading Energy Fluctuation package");
  packageOK();
  packageStart("Init Multiple Coulomb Scattering package: ");
  // An mcsMode of -1000 asks for model 0 with the scattering test, any other negative value for model
  // -mcsMode with the test.
  bool mcsTest = false;
  if (mcsMode < 0) {
    mcsTest = true;
    mcsMode = mcsMode == -1000 ? 0 : -mcsMode;
  }
  if (initMCS() != 0) packageError("Error in loading MCS package");
  packageOK();
  packageStart("Init inelastic nuclear interaction package: ");
  if (initInelasticNuclearInteractions() != 0) packageError("Error in loading inelastic nuclear package");
  packageOK();
  if (macBoostOn && !isGeorayOnly) {
    if (Vp >= 5) std::cout << "Building and merging MAC lookup tables: ";
    const double w0 = walltime();
    precomputeMAC();
    if (Vp >= 5) std::cout << "precomputing MAC timing: " << walltime() - w0 << "\n";
  }
  warnBeamsWithoutNuclearModel();
  sectionEnd(Vp);

  // 23-24. Variance reduction, the delivery plan.
  sectionStart("Init Variance Reduction: ", Vi, true);
  initVarianceReductionModel();
  sectionEnd(Vi);
  deliveryManager.init();
  if (mcsTest) runScatteringTest();

  // 26. Legacy voxel arrays on the phantom grid; resampling.
  sizePhantomArrays();
  setupROIs();
  if (lResample) {
    if (hs_resample[0] < 0 || hs_resample[1] < 0 || hs_resample[2] < 0) {
      std::cerr << "Error: if voxel resampling is activated, every voxel spacing needs to be defined in the input "
                   "file\n"
                << std::flush;
      haltWithError();
    }
    resampleArrays();
  }
  cmanager.syncBarrier(worldComm);

  // 27-28. Run-mode switches; the frame-of-reference transform.
  applyRunModeSwitches();
  if (lOptimizeOnly) requestOptimizerColumns();
  loadFoRTransform();

  // 29. Radiobiology.
  const int Vr = Verbose[kVerbosityRadiobiology];
  sectionStart("Radiobiology: ", Vr, true);
  rbeManager.setRootDir(joinPath(inputDir, "inp"));
  rbeManager.init(inputFileBuffer.c_str());
  if (pluginRBESetup != nullptr && pluginRBESetup(inputFileBuffer) && !rbeManager.models.empty()) {
    std::string names;
    for (const auto& m : rbeManager.models) names += (names.empty() ? "" : ", ") + m->name;
    std::cerr << orangecolor << "Warning: the plugin's RBE calculation replaces the models the input selects ("
              << names << "): their maps are not written" << normalcolor << "\n";
  }
  rbeManager.requestScorers();
  if (lScore_LETd) sizePhantomLETd();
  if (!isGeorayOnly && lTracking_dEdx) {
    computeResidualPathLETd();
    buildResidualProtonLETdTable();
    computeResidualRange();
    buildResidualProtonRangeTable();
  }
  sectionEnd(Vr);
  // Every scorer and model is known now: those that do not act on a beam's particle say so.
  warnScorersAndModelsBlindToBeamParticles();

  // 30. The scoring arena, with a dose-to-water component where a region holds tables of its own.
  requestDoseToWaterScoring();
  regManager.layoutContiguousArrays();
  // 31. GPU devices: the engine receives the run's tables and sets up its devices.
  if (numGPUDevAvail != 0) {
    const bool report = Verbose[kVerbosityEnvironment] >= 3;
    if (report) std::cout << "Setting up GPU devices:\n";
    bge_setRunProperties();
    if (bge_setupDevices() != 0) {
      std::cout << redcolor << "Error: could not setup GPU devices" << normalcolor << "\n";
      haltWithError();
    }
    if (report) std::cout << greencolor << "\tOK" << normalcolor << "\n";
  }
  // 32-34.
  verifyCompleteParsing();
  regManager.saveRegions(0);
  if (Vi > 0) std::cout << "<== init\n\n";
  std::cout.flush();
}

}  // namespace brix
