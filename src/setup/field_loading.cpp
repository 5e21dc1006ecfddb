// Loading the treatment fields, the pencil-beam masters and the pencil beams of a run from the parsed
// input, with the checks and listings around them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "beam/pb_skimming.h"
#include "beam/pencil_beam.h"
#include "beam/pencil_beams.h"
#include "beam/raster_input.h"
#include "beam/user_source.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/hook_values.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/path_utils.h"
#include "core/primary_counters.h"
#include "core/progress_bar.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "geometry/affine_transformation.h"
#include "geometry/field.h"
#include "geometry/region_manager.h"
#include "input/input_location.h"
#include "input/known_symbols.h"
#include "input/line_readers.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "setup/random_setup.h"

namespace brix {

std::vector<PencilBeam> penbeams;
std::vector<PencilBeam> penbeams_all;
std::vector<PencilBeam> pbmasters;
PencilBeam pbdefault;
std::vector<int> definedFID;
bool userDefinedField0 = false;

namespace {

const char* const kDefaultFieldText =
    "field: 0; pivot = [0.5,0.5,0.20] ; L=[20,20,50] ; O=[0,0,-50] ; u=[0,1,0] ; look_at = [0,0,0]; "
    "from_distance = 50";

// Nothing in a run applies beam-line filters: a field naming some would be tracked without them (without
// a range shifter, several centimetres too deep), so the set-up stops on the first such field.
void refuseFieldFilters(const Field& f, const ParsedBlock& block) {
  if (f.filterNames.empty()) return;
  std::vector<std::string> names;
  for (const std::string& n : f.filterNames) names.push_back(trim(n));
  std::cout.flush();
  std::cerr << redcolor << "Error: field " << f.ID << " (" << blockLineName(block) << ") names the beam-line filters ["
            << join(names, ", ") << "] (key filters), but this program does not apply beam-line filters: "
            << "the field's beams would be tracked without them and every range would lie too deep by the "
               "filters' water-equivalent thickness.\nRemove the key filters and model each filter (a range "
               "shifter, a ridge filter) as a region in the beam's path."
            << normalcolor << "\n"
            << std::flush;
  haltWithError();
}

void importFieldBlocks(ParsedBlock& root) {
  for (ParsedBlock* b = root.getNamedBlock("field", nullptr); b; b = root.getNamedBlock("field", b)) {
    const std::size_t before = regManager.fields.size();
    regManager.importRegion(b, false);
    if (regManager.fields.size() > before) refuseFieldFilters(regManager.fields.back(), *b);
    fieldLines.push_back(b->getWholeBlock());
  }
}

int fieldNumber(const Field& f) { return f.numericID; }

}  // namespace

int getReferencedField(const std::string& name) {
  const std::string n = tolower(name);
  for (std::size_t i = 0; i < regManager.fields.size(); ++i)
    if (tolower(regManager.fields[i].ID) == n) return static_cast<int>(i);
  return -1;
}

void loadFields() {
  fieldLines.clear();
  if (Verbose[kVerbosityInput] >= 1) std::cout << "\nLoading fields:\n";
  importFieldBlocks(gBRIX);
  if (regManager.fields.empty()) {
    if (Verbose[kVerbosityInput] >= 4) std::cout << "\tno other fields found -> using the default field 0\n";
    ParsedBlock defaults;
    defaults.init("defaultField0", kDefaultFieldText, 1, 0);
    importFieldBlocks(defaults);
    userDefinedField0 = false;
  } else {
    userDefinedField0 = false;
    for (const Field& f : regManager.fields)
      if (f.ID == "Field_0") userDefinedField0 = true;
  }
  definedFID.clear();
  for (const Field& f : regManager.fields) definedFID.push_back(fieldNumber(f));
}

void checkRasterInput() {
  const std::vector<std::string> defs = getParamLines(inputFileBuffer, "rasterInput");
  if (defs.empty()) return;
  if (defs.size() > 1) {
    std::cerr << redcolor << "Too many definitions for rasterInput in the input file: only one allowed.\n";
    for (std::size_t k = 0; k < defs.size(); ++k) std::cout << (k + 1) << " : " << defs[k] << "\n";
    std::cerr << normalcolor << std::flush;
    haltWithError();
  }
  rasterInput.lDefined = true;
  rasterInput.init(defs[0]);
}

void fieldsInfo() {
  if (Verbose[kVerbositySource] < 3) return;
  std::cout << "\nNumber of fields: " << regManager.fields.size() << "\n";
  for (const Field& f : regManager.fields) {
    f.info(std::cout);
    std::cout << "\n";
  }
}

void loadPBMasters() {
  pushKnownSymbolsStack();
  if (Verbose[kVerbositySource] >= 3) std::cout << "Loading pencilbeam masters:\n\n";
  for (ParsedBlock* b = gBRIX.getNamedBlock("pbmaster", nullptr); b; b = gBRIX.getNamedBlock("pbmaster", b)) {
    PencilBeam m = pbdefault;
    m.lMaster = true;
    m.import(b);
    pbmasters.push_back(m);
  }
  pbmasterLines = getNamedLines(inputFileBuffer, "pbmaster:");
  // The built-in master of the default field only when the input gives it none: a "pbmaster: 0" line of
  // its own is the field's master, not a second one.
  auto hasMaster = [](const Field& f) {
    for (const PencilBeam& m : pbmasters)
      if (m.fieldID == f.ID) return true;
    return false;
  };
  for (const Field& f : regManager.fields) {
    if (f.ID != "Field_0" || userDefinedField0 || hasMaster(f)) continue;
    PencilBeam m = pbdefault;
    if (m.Tmean == 0) m.Tmean = 100;
    m.lMaster = true;
    m.fieldID = f.ID;
    m.ifield = getReferencedField(f.ID);
    m.pbtag = 0;
    m.columns = "P.x P.y P.z T v.x v.y v.z N nprim FWHM ";
    pbmasters.push_back(m);
  }
  if (Verbose[kVerbositySource] >= 3) {
    for (const PencilBeam& m : pbmasters) {
      std::cout << "PB master for field " << m.fieldID << ":\n";
      m.info(std::cout, 1);
      if (!m.columns.empty()) std::cout << "\tcolumn-mode input variables order = " << m.columns << "\n";
      std::cout << "\n";
    }
  }
  for (std::size_t j = 0; j < regManager.fields.size(); ++j) {
    int count = 0;
    for (const PencilBeam& m : pbmasters) count += m.fieldID == regManager.fields[j].ID ? 1 : 0;
    if (count > 1) {
      std::cerr << redcolor << "Error: multiple pbmasters associated with the same field: only one allowed.\n";
      for (const PencilBeam& m : pbmasters)
        if (m.ifield == int(j)) std::cerr << "pbmaster => field " << m.fieldID << "\n";
      std::cerr << normalcolor << std::flush;
      haltWithError();
    }
  }
  popKnownSymbolsStack();
}

namespace {

// The first pair of beams with equal ID and field ID ends the run, naming both.
// Ends the run when a beam's values leave its sampler nothing to draw (defined below, with the field check).
void refuseBeamsItCannotSample();

void refuseDuplicates() {
  for (std::size_t i = 0; i < penbeams.size(); ++i)
    for (std::size_t j = i + 1; j < penbeams.size(); ++j) {
      const PencilBeam& a = penbeams[i];
      const PencilBeam& b = penbeams[j];
      if (a.ID != b.ID || a.fieldID != b.fieldID) continue;
      std::cerr << redcolor << "Error: duplicated pb:\n"
                << "pb ID = " << a.ID << "\n"
                << "field ID = " << a.fieldID << "\n"
                << "[jpb,pbID,fieldID] " << i << " " << a.ID << " " << a.fieldID << "\n"
                << "[jpb,pbID,fieldID] " << j << " " << b.ID << " " << b.fieldID << "\n"
                << normalcolor << std::flush;
      haltWithError();
    }
}

// Fisher-Yates with the minimal-standard generator (48271, modulus 2^31 - 1) seeded with 1: the same list
// always gets the same order.
void reshuffle(std::vector<PencilBeam>& list) {
  uint64_t state = 1;
  auto next = [&]() {
    state = (state * 48271u) % 2147483647u;
    return state;
  };
  for (std::size_t i = list.size(); i > 1; --i) {
    // Unbiased index in [0, i): reject the top partial range of the generator's outputs 1 .. 2^31 - 2.
    const uint64_t range = 2147483646u, limit = range - range % i;
    uint64_t r;
    do r = next() - 1;
    while (r >= limit);
    std::swap(list[i - 1], list[r % i]);
  }
}

bool allParticles(std::initializer_list<int> idx) {
  for (const PencilBeam& b : penbeams) {
    bool ok = false;
    for (int i : idx) ok = ok || b.particle == i;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void acceptPlanTotalsLines() {
  // "numPB <count> totNumParticles <sum>": the totals line of a plan file this program writes
  // (savePencilBeams). A plan file included as input reads back whole; the line itself carries nothing to load.
  for (auto& sec : gBRIX.sections) {
    if (sec->kind != ParsedBlock::kUnknown) continue;
    const std::vector<std::string> w = strtokens(sec->text, " \t");
    if (w.size() != 4 || w[0] != "numPB" || w[2] != "totNumParticles") continue;
    char* end = nullptr;
    std::strtol(w[1].c_str(), &end, 10);
    if (end == w[1].c_str() || *end != '\0') continue;
    std::strtod(w[3].c_str(), &end);
    if (end == w[3].c_str() || *end != '\0') continue;
    sec->kind = ParsedBlock::kComment;
    sec->used = true;
  }
}

void loadPencilBeams() {
  if (Verbose[kVerbositySource] >= 1) std::cout << "Loading pencilbeams:\n";
  acceptPlanTotalsLines();
  std::vector<ParsedBlock*> blocks;
  for (ParsedBlock* b = gBRIX.getNamedBlock("pb", nullptr); b; b = gBRIX.getNamedBlock("pb", b)) blocks.push_back(b);
  std::vector<std::string> lines;
  for (std::string l = gBRIX.getNamedDirective("pb:", ""); !l.empty(); l = gBRIX.getNamedDirective("pb:", l))
    lines.push_back(l);
  // The input line of each directive, in the same order, for the messages about its values.
  std::vector<int> lineNumbers;
  for (const auto& sec : gBRIX.sections)
    if (sec->kind == ParsedBlock::kDirective && beginsWith(sec->text, "pb:")) lineNumbers.push_back(sec->firstLine);

  lUseUserSource = false;
  int n = static_cast<int>(blocks.size() + lines.size());
  PBinfo* infos = nullptr;
  if (!userSourceHooks.getPBinfo.empty()) {
    lUseUserSource = true;
    if (!blocks.empty() || !lines.empty()) {
      std::cerr << redcolor << "error: a user source plugin has been loaded ---> no PB definitions in input file are allowed"
                << normalcolor << "\n";
      endProcess(kExitError, true);
    }
    n = 0;
    userSourceHooks.getPBinfo[0](&n, &infos);
    if (!infos) n = 0;
  }

  progressBar.resize(n);
  const bool bar = n >= 81 && Verbose[kVerbositySource] <= 0;
  if (bar) {
    std::cout << greencolor << "number of spots = " << n << normalcolor << "\n";
    progressBar.start(std::cout);
  }
  int step = 0;
  auto add = [&](PencilBeam& b, bool override) {
    if (override && lNprimIsSet) b.nprim = nprim;
    penbeams.push_back(b);
    if (bar) progressBar.update(step, std::cout);
    ++step;
  };
  for (ParsedBlock* blk : blocks) {
    PencilBeam b = pbdefault;
    b.import(blk);
    add(b, true);
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    PencilBeam b = pbdefault;
    b.inputLine = k < lineNumbers.size() ? lineNumbers[k] : -1;
    b.init(l.size() > 3 ? l.substr(3) : std::string());
    add(b, true);
  }
  if (lUseUserSource) {
    int bad = 0;
    for (int k = 0; k < n; ++k) {
      const PBinfo& r = infos[k];
      PencilBeam b;
      b.Xsec = XsecDisc;
      b.FWHMx = b.FWHMy = 2.0f;
      b.fieldID = "Field_" + std::to_string(r.FID);
      b.ifield = -1;
      for (std::size_t i = 0; i < definedFID.size(); ++i)
        if (definedFID[i] == int(r.FID)) b.ifield = static_cast<int>(i);
      b.ID = std::to_string(r.PBID);
      b.PBID = static_cast<int32_t>(r.PBID);
      b.pbtag = static_cast<int32_t>(r.FID * 1000000u + r.PBID);
      if (r.nprim > uint32_t(std::numeric_limits<int32_t>::max()))
        // A beam's count of primaries is a 32-bit signed number in the delivery: a larger one would wrap.
        stopOnHookValue("UserHook_Source_getPBinfo", userSourceHooks.getPBinfo[0],
                        "pencil beam " + std::to_string(k) + " (field " + std::to_string(r.FID) + ", beam " +
                            std::to_string(r.PBID) + ") asks for " + std::to_string(r.nprim) +
                            " primaries: at most 2147483647 per beam; split the beam");
      b.nprim = static_cast<int32_t>(r.nprim);
      if (!(r.N >= 0) || !std::isfinite(r.N) || r.N > static_cast<float>(kMaxBeamParticles))
        // The weight of every particle of the beam would be wrong, and with it every dose the beam gives.
        stopOnHookValue("UserHook_Source_getPBinfo", userSourceHooks.getPBinfo[0],
                        "pencil beam " + std::to_string(k) + " (field " + std::to_string(r.FID) + ", beam " +
                            std::to_string(r.PBID) + ") stands for " + hookValueText(r.N) +
                            " particles: a count of particles is finite, not negative and at most 1e20; fix the source");
      b.userSourceN = r.N;
      b.N = r.N;  // the particles the beam stands for: each primary weighs N / nprim, as for any beam
      if (b.ifield < 0) {
        std::cerr << redcolor << "field " << b.fieldID << " requested by user source is not defined" << normalcolor
                  << "\n";
        ++bad;
      }
      add(b, false);
    }
    if (bad > 0) {
      std::cerr << redcolor << "List of defined fields: ";
      for (int f : definedFID) std::cerr << f << " ";
      std::cerr << normalcolor << "\n";
      endProcess(kExitError, true);
    }
  }
  if (Verbose[kVerbositySource] >= 2) std::cout << "Num of penbeams: " << penbeams.size() << "\n";
  if (lScanGrid && !penbeams.empty()) {
    // The grid is laid in place of the beams a field would get without any: beside given beams it is not.
    std::cout.flush();
    std::cerr << orangecolor << "Warning: " << keywordRequestName("lScanGrid", "true") << " lays no spot grid: "
              << (lUseUserSource ? "a user-source plugin gives this run's " + std::to_string(penbeams.size()) +
                                       " pencil beams"
                                 : "the input gives " + std::to_string(penbeams.size()) + " pencil beam" +
                                       (penbeams.size() == 1 ? "" : "s") + " of its own (pb: lines or pb blocks)")
              << ", tracked as given, and no rtplan.in is written. Remove the beams to track the fields' spot "
                 "grids, or lScanGrid to track the beams without this warning."
              << normalcolor << "\n"
              << std::flush;
  }
  const bool spotGrids = penbeams.empty() && lScanGrid;
  if (spotGrids) {
    // The fields' masters ask for spot grids: the skimmer lays them out in place of the central beams and
    // writes the plan file (which numbers them 1..N over the run), before they are seeded or cut by the
    // debug options.
    if (Verbose[kVerbositySource] >= 2) std::cout << "\tno pencilbeams defined => spot grids from the pbmasters\n";
    pbskimming();
    if (penbeams.empty()) {
      std::cout.flush();
      std::cerr << redcolor << "Error: the scan grid (lScanGrid = true) holds no spot: its window of scanGridLx x "
                << "scanGridLy = " << scanGridLx << " x " << scanGridLy
                << " cm, centred on each field's origin and cut to the field's box less a margin of "
                << kSpotMarginSigmas
                << " standard deviations of the spot (where its primaries start) on each side, is empty.\nGive "
                   "both widths as positive lengths in cm, and fields wider than their spots' margins."
                << normalcolor << "\n"
                << std::flush;
      haltWithError();
    }
    savePencilBeams(joinPath(outputDir, "rtplan.in").c_str());
  } else if (penbeams.empty()) {
    if (Verbose[kVerbositySource] >= 2) std::cout << "\tno pencilbeams defined => a single central pb for each field\n";
    for (const Field& f : regManager.fields) {
      const std::string line = "1 " + std::to_string(fieldNumber(f)) + " ;";
      if (Verbose[kVerbositySource] >= 2) std::cout << "\tadding pb: " << line << "\n";
      PencilBeam b;
      b.init(line);
      if (lNprimIsSet) b.nprim = nprim;
      penbeams.push_back(b);
    }
    if (Verbose[kVerbositySource] >= 2) std::cout << "\n";
  }
  refuseDuplicates();
  initRandSeedPB();
  if (ntrackOnly >= 0 && ntrackOnly < int(penbeams.size()) && !lSkimmerMode) {
    std::cout << "Debug run: tracking only " << ntrackOnly << " out of " << penbeams.size() << " pencil beams\n";
    penbeams.resize(ntrackOnly);
  }
  pencilbeamsInfo();
  if (bar) progressBar.stop(std::cout);
  // The skimmer lays its spots inside each field's box by construction (a window wider than the box is cut
  // to it less the spot's margin), where the rim test of input beams, whose spot extents differ from that
  // margin, has nothing to add.
  refuseBeamsItCannotSample();
  if (!spotGrids) checkPBInsideField();
  if (lReshufflePB) {
    if (Verbose[kVerbositySource] >= 3) std::cout << "Reshuffling pencil beams on user request:... ";
    reshuffle(penbeams);
    if (Verbose[kVerbositySource] >= 3) std::cout << "done.\n";
  }

  isGeorayOnly = allParticles({1}) && !lUseUserSource;
  isProtonTherapy = penbeams.empty() ? beamParticleIdx == 2 : allParticles({2});
  bool neutronModel = false;
  if (const int rc = gBRIX.getParam("lNeutronModel", neutronModel, false, 0); rc != 0) fatalError(rc);
  if (neutronModel) {
    isProtonTherapy = false;
  } else if (Verbose[kVerbositySource] >= 5 && isProtonTherapy) {
    std::cout << cyancolor << "This is a proton-therapy run." << normalcolor << "\n";
  }
  isElectroMagneticModel =
      penbeams.empty() ? (beamParticleIdx >= 4 && beamParticleIdx <= 6) : allParticles({4, 5, 6});
  if (Verbose[kVerbositySource] >= 5 && isElectroMagneticModel)
    std::cout << cyancolor << "This is an 'electro-magnetic' run." << normalcolor << "\n";
}

namespace {

// The keys that set a beam's spot, with their values, for the messages of the field check.
std::string spotKeysText(const PencilBeam& b) {
  std::ostringstream t;
  switch (b.Xsec) {
    case XsecDoubleGauss: t << "sigma1X = " << b.sigma1X << " cm, sigma1Y = " << b.sigma1Y << " cm"; break;
    case XsecEmittance: t << "emittanceX = " << b.emittanceX << ", emittanceY = " << b.emittanceY << " cm rad"; break;
    case XsecSigmaSquared: t << "the spot of its sigmaSqrModel at the field's origin"; break;
    default:
      if (b.FWHMx == b.FWHMy)
        t << "FWHM = " << b.FWHMx << " cm";
      else
        t << "FWHMx = " << b.FWHMx << " cm, FWHMy = " << b.FWHMy << " cm";
  }
  return t.str();
}

// Where a beam was defined: its line of the input; for the default beam, the global keys that gave it.
std::string beamDefinitionPlace(const PencilBeam& b) {
  if (b.inputLine > 0) return inputLineName(b.inputLine);
  std::string keys;
  for (const LegacyBeamKey& k : pbLegacySources) keys += (keys.empty() ? "" : ", ") + k.source;
  return keys.empty() ? std::string("the default beam of the field") : "the global beam keys " + keys;
}

// The largest slope (transverse over longitudinal) a ray of a divergent beam may take where it starts: a
// virtual source nearer its reference plane than a millionth of the spot's radius sends the rays through
// the spot's rim out at more than 89.99994 degrees to the beam, and nearer still their directions overflow
// single precision (no length, no track).
constexpr double kMaxDivergentSlope = 1e6;

void refuseBeamsItCannotSample() {
  bool failed = false;
  for (const PencilBeam& b : penbeams) {
    std::vector<std::string> faults;
    // What the sampler stops the run on at its first primary, with no word on the beam.
    if (b.rmin > b.rmax || b.rmin == b.rmax) {
      std::ostringstream m;
      m << "rmin = " << b.rmin << " cm and rmax = " << b.rmax << " cm leave no ring to sample the spot in";
      faults.push_back(m.str());
    } else if (b.rmin > std::max(b.FWHMx, b.FWHMy)) {
      std::ostringstream m;
      m << "rmin = " << b.rmin << " cm lies beyond the spot (" << spotKeysText(b)
        << "): rmin cuts the spot's centre out and must lie within its width";
      faults.push_back(m.str());
    }
    const bool divergent = b.Xsec != XsecEmittance && b.Xsec != XsecSigmaSquared && b.Xsec != XsecPointSource;
    const double reach = b.enclosingRadiusAtOrigin();
    for (const auto& [key, vsd] : {std::pair<const char*, double>{b.VSDx == b.VSDy ? "VSD" : "VSDx", b.VSDx},
                                   {"VSDy", b.VSDx == b.VSDy ? std::nan("") : b.VSDy}}) {
      if (std::isnan(vsd)) continue;  // VSDy equal to VSDx: said once, as VSD
      const double gap = std::fabs(b.refPlaneDistance - vsd);
      if (!divergent || vsd == b.refPlaneDistance || gap * kMaxDivergentSlope >= reach) continue;
      std::ostringstream m;
      m << key << " = " << vsd << " cm puts the virtual source " << gap
        << " cm from the beam's reference plane (refPlaneDistance = " << b.refPlaneDistance
        << " cm): the rays through its spot (" << spotKeysText(b)
        << ") would leave at right angles to the beam. A virtual source lies tens of centimetres or more "
           "upstream; VSD equal to refPlaneDistance (both 0 by default) gives a parallel beam";
      faults.push_back(m.str());
    }
    if (faults.empty()) continue;
    std::cerr << redcolor << "Error: pencil beam " << b.ID << " of " << b.fieldID << " (" << beamDefinitionPlace(b)
              << ") cannot be sampled:\n";
    for (const std::string& f : faults) std::cerr << "\t" << f << "\n";
    std::cerr << normalcolor << std::flush;
    failed = true;
  }
  if (failed) endProcess(kExitError, true);
}

}  // namespace

void checkPBInsideField() {
  bool failed = false;
  auto inside = [](const Field& F, vec3dRT p) {
    // The field's own placement (the set-ups need not exist yet).
    applyTransformToPoint(&F.local2global, p);
    applyTransformToPoint(&F.global2bbox_norm, p);
    return p.x > 0 && p.x < 1 && p.y > 0 && p.y < 1 && p.z > 0 && p.z < 1;
  };
  for (const PencilBeam& b : penbeams) {
    if (b.ifield < 0 || b.ifield >= int(regManager.fields.size())) continue;
    const Field& F = regManager.fields[b.ifield];
    const float R = b.enclosingRadiusAtOrigin();
    if (!inside(F, b.P)) {
      std::cerr << redcolor << "PB " << b.ID << " is outside the boundary of " << b.fieldID << "\n"
                << "\tthe centre of pencil beam " << b.ID << " (" << beamDefinitionPlace(b) << "), P = " << b.P
                << " cm, lies outside the box of field " << b.fieldID << " (L = " << F.bbox.L
                << " cm), where its primaries must start: place the beam inside its field\n"
                << normalcolor;
      failed = true;
    }
    // The rim of the spot: the whole circle, so that a spot reaching out on either side is caught.
    constexpr int kRimPoints = 40;
    for (int k = 0; k < kRimPoints; ++k) {
      const float theta = float(k) * (2.0f * 3.14159265f / float(kRimPoints));
      const vec3dRT q(b.P.x + R * std::cos(theta), b.P.y + R * std::sin(theta), b.P.z);
      if (inside(F, q)) continue;
      std::cerr << redcolor << "PB " << b.ID << " is too close to the boundary of " << b.fieldID << "\n"
                << "PB enclosingRadiusAtOrigin = " << R << "\n"
                << "Field extent = " << F.bbox.L << "\n"
                << "Field pivot = " << F.bbox.pivot << "\n"
                << "\tthe spot of pencil beam " << b.ID << " (" << beamDefinitionPlace(b) << "), "
                << spotKeysText(b) << ", reaches " << R << " cm from its centre P = " << b.P
                << " cm, beyond the box of field " << b.fieldID
                << ", where its primaries must start: give the beam a spot that fits its field, or the field a "
                   "larger box (L of its field block)\n"
                << normalcolor;
      failed = true;
      break;
    }
  }
  if (failed) endProcess(kExitErrorMinusOne, true);
}

void pencilbeamsInfo() {
  if (Verbose[kVerbositySource] < 3) return;
  std::cout << "List of defined pencil beams:\n";
  const std::size_t c = penbeams.size();
  if (c <= 10) {
    for (const PencilBeam& b : penbeams) {
      std::cout << "PB: " << b.ID << " " << b.fieldID << "\n";
      b.info(std::cout, 1);
      std::cout << "\n";
    }
  } else {
    if (lUseUserSource) std::cout << "pbtag     N            nprim\n";
    char buf[256];
    for (std::size_t i = 0; i < c; ++i) {
      if (c >= 51 && i > 10 && i < c - 10) {
        if (i == 11) std::cout << "\t...\n";
        continue;
      }
      const PencilBeam& b = penbeams[i];
      if (lUseUserSource) {
        std::snprintf(buf, sizeof buf, "%7d : %7.2e %9d\n", b.pbtag, double(b.N), b.nprim);
      } else {
        std::snprintf(buf, sizeof buf, "[%d] %6.2f %6.2f %6.2f,   %6.2f, %5.2f %5.2f %5.2f, %7.2e, %8d, %5.2f \n",
                      b.pbtag, double(b.P.x), double(b.P.y), double(b.P.z), b.T, double(b.v.x), double(b.v.y),
                      double(b.v.z), double(b.N), b.nprim, double(b.FWHMx));
      }
      std::cout << buf;
    }
  }
  if (c > 0) {
    float total = 0;
    for (const PencilBeam& b : penbeams) total += b.N;
    std::cout << "Number of pencil beams: " << c << "\n" << "Total number of particles: " << total << "\n";
  } else {
    std::cout << "\tno pencil beams found or defined\n";
  }
  std::cout << "\n";
}

}  // namespace brix
