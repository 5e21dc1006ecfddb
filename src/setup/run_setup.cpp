// The ordered set-up of a run: brix::init and the small library entries beside it.
//
// Steps whose service this build does not have yet stop the run there with "not available in this
// build" (naming the service) whenever the run reaches them; they never pretend the step ran.
#include "setup/run_setup.h"

#include <iostream>
#include <string>

#include "beam/delivery_manager.h"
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
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "input/global_keywords.h"
#include "input/known_symbols.h"
#include "input/parsed_block.h"
#include "plugins/plugin_manager.h"
#include "input/string_tools.h"
#include "materials/mat_part_properties.h"
#include "materials/particle_table.h"
#include "physics/activation_manager.h"
#include "physics/energy_straggling.h"
#include "physics/mcs.h"
#include "physics/nuclear_inelastic_data.h"
#include "physics/ionization_detail_manager.h"
#include "radiobiology/rbe_manager.h"
#include "setup/affine_loading.h"
#include "setup/delivery_loading.h"
#include "setup/array_resampling.h"
#include "setup/legacy_grid.h"
#include "setup/material_setup.h"
#include "setup/region_loading.h"
#include "setup/semaphores.h"
#include "setup/stopping_power_import.h"

namespace brix {

namespace {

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

// The input asks for a package: a block of that name, or a region with a scorer of that type.
bool runAsksFor(const char* block, int scorerType) {
  if (gBRIX.getNamedBlock(block, nullptr) != nullptr) return true;
  if (scorerType < 0) return false;
  for (const Region& r : regManager.regions)
    if (r.scorerManager.findScorer(scorerType) >= 0) return true;
  return false;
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

// Step 32: every name and line of the input was read.
void verifyCompleteParsing() {
  const int Vi = Verbose[kVerbosityInput];
  sectionStart("Verify complete parsing of input file: ", Vi, true);
  // The names the plugins read while they started are known too.
  std::vector<std::string> knownNames = getKnownSymbols();
  knownNames.insert(knownNames.end(), pluginManager.pluginParameterNames.begin(),
                    pluginManager.pluginParameterNames.end());
  const std::string known = join(knownNames, " ");
  if (Vi > 0) std::cout << "\tdetect unknown or invalid symbols: ";
  if (!lHelpUsage && lUsePlugins) {
    if (detectUnknownSymbols(gBRIX.parNames(), known, kAcceptedNames) != 0) {
      std::cerr << redcolor << "\nError: invalid or unknown parameters in input file" << normalcolor << "\n";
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
  if (pluginManager.wantsInfluenceMatrix()) lScoringij = true;  // a plugin works per pencil beam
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
  sectionEnd(Vi);

  // 7. Random seeds: they come with the beam model, which this build does not have yet; nothing draws a
  // number before the sources step, where the run stops.
  // 8-10. Discontinued keys, transformations, regions.
  loadAuxiliaryFiles();
  loadAffineTransformations();
  loadRegions();
  // 11. Fields: they come with the beam model (the run stops at the sources step).
  // 12-14. Test set-up, legacy phantom keys, the default hierarchy.
  if (lTest_dint) setInput_Test_dint();
  if (!regPhantomDefined) checkQuickAndDirtyGeometryInput();
  regManager.setDefaultHierarchy();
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
  if (runAsksFor("spectraScorer", spectraScorer)) stopNotAvailable("the spectra scorer set-up");
  sectionEnd(Vi);
  sectionStart("Ionization Detail: ", Vi, true);
  initIonizationDetail();
  sectionEnd(Vi);
  if (runAsksFor("pxs", -1)) stopNotAvailable("the plane-crossing scorers");

  // 21. Sources.
  sectionStart("Sources: ", Verbose[kVerbositySource], true);
  // Raster input, field listing, the legacy default beam, pencil-beam masters and pencil beams come with
  // the beam model.
  stopNotAvailable("the pencil beams of the fields (the beam model)");
  loadDeliverySequence();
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
  sectionEnd(Vp);

  // 23-24. Variance reduction, the delivery plan.
  sectionStart("Init Variance Reduction: ", Vi, true);
  if (runAsksFor("varianceReduction", -1)) stopNotAvailable("the variance-reduction iterations");
  sectionEnd(Vi);
  deliveryManager.init();
  if (mcsTest) stopNotAvailable("the scattering test of a pencil beam");

  // 26. Legacy voxel arrays on the phantom grid; resampling.
  sizePhantomArrays();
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
  loadFoRTransform();

  // 29. Radiobiology.
  const int Vr = Verbose[kVerbosityRadiobiology];
  sectionStart("Radiobiology: ", Vr, true);
  rbeManager.setRootDir(joinPath(inputDir, "inp"));
  rbeManager.init(inputFileBuffer.c_str());
  rbeManager.requestScorers();
  if (lScore_LETd) sizePhantomLETd();
  if (!isGeorayOnly && lTracking_dEdx) stopNotAvailable("the residual-range and residual-LETd tables");
  sectionEnd(Vr);

  // 30. The scoring arena.
  regManager.layoutContiguousArrays();
  // 31. GPU devices.
  if (numGPUDevAvail != 0) stopNotAvailable("the GPU engine");
  // 32-34.
  verifyCompleteParsing();
  regManager.saveRegions(0);
  if (Vi > 0) std::cout << "<== init\n\n";
  std::cout.flush();
}

}  // namespace brix
