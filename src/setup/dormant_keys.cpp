/*
 * Warns about keys of the main input that are read but not acted on. Each warning flushes standard
 * output and then prints one orange line on the error stream. warnDormantKeys() walks a static
 * table of such keys and then every setting of the "set" blocks. warnKeysThisRunIgnores() handles
 * switches that matter only for the chosen engine or output format. Both functions return how many
 * warnings they printed.
 */
#include "setup/dormant_keys.h"

#include <iostream>

#include "beam/phase_space_manager.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/output_switches.h"
#include "core/physics_settings.h"
#include "geometry/region_manager.h"
#include "input/input_location.h"
#include "input/parsed_block.h"
#include "input/settings_manager.h"

namespace brix {

namespace {

// Keys that belong to the same feature share one explanation text, so they give identical
// sentences.
const char* const kNoBeamlineFilter =
    "no beam-line filter is applied: the beams are tracked as defined, their ranges not shortened by a "
    "filter; model a filter as a region in the beam's path";
const char* const kNoRippleFilter =
    "no ripple filter is applied: the beams' energy spectra are not widened; model the filter as a region "
    "in the beam's path";
const char* const kNoPrimaryLog = "no primary log is written or replayed";
const char* const kNoTestPhantom = "no built-in test phantom is built: the phantom is the one the input defines";
const char* const kInfluenceMatrixStorage =
    "the influence matrices are kept and written wherever lScoringij or a region's scoreij list asks for them";

void warn(const std::string& text) {
  // Flushing first keeps earlier standard-output text ahead of the warning when both streams go to
  // one terminal.
  std::cout.flush();
  std::cerr << orangecolor << "Warning: " << text << normalcolor << "\n" << std::flush;
}

}  // namespace

// "the key K (line N of F)": where the input gives it.
std::string keyAndLine(const char* key) {
  const int line = keywordLine(key);
  return std::string("the key ") + key + " (" + (line > 0 ? inputLineName(line) : std::string("the input")) + ")";
}

const std::vector<DormantKey>& dormantKeys() {
  // The function-local static is built on the first call, and its order is the order in which the
  // warnings appear.
  static const std::vector<DormantKey> keys = {
      {"pbLineFilterDs", kNoBeamlineFilter},
      {"lApplyDASKBeamlineFilter", kNoBeamlineFilter},
      {"beamlineWETDASK", kNoBeamlineFilter},
      {"lRippleFilter", kNoRippleFilter},
      {"rfSpacing", kNoRippleFilter},
      {"rfD0", kNoRippleFilter},
      {"rfD1", kNoRippleFilter},
      {"rfRho", kNoRippleFilter},
      {"lPBRoiSelect", "spots are not selected by the region of interest: every spot of the grid is tracked"},
      {"scanGridAlpha", "the scan grid is not rotated: its columns run along the field's left axis"},
      {"lPBUnitFluence", "every beam keeps its own particle count N"},
      {"sourceDistanceToIsoCenterPlane", "the beams keep the directions their definitions give"},
      {"lKALPPhaseSpace", "no phase space is read: the primaries come from the pencil beams"},
      {"lTestSphereSource", "no test sphere source: the primaries come from the pencil beams"},
      {"testSphereSource_radius", "no test sphere source: the primaries come from the pencil beams"},
      {"lflipZCT", "the CT slices are not flipped: they are placed in the order of the file"},
      {"lCTClipping", "the CT is not clipped"},
      {"nprimClipping", "the CT is not clipped"},
      {"lPhantomCanOverlap", "the region tree alone decides where each step lies"},
      {"roiSmoothLen", "regions of interest are not smoothed"},
      {"lwriteDVH", "no dose-volume histogram is written"},
      {"binningDVH", "no dose-volume histogram is written"},
      {"lwriteROItxt", "no list of regions of interest is written"},
      {"lwriteCTtxt", "no text copy of the CT is written"},
      {"lwriteDoseML", "no dose file for other tools is written; the maps are under score/"},
      {"lwriteBinMatlab", "no dose file for other tools is written; the maps are under score/"},
      {"lDumpStoppingPower", "no stopping-power table is dumped"},
      {"lDebugPrimaryLog", kNoPrimaryLog},
      {"lReplayPrimaryLog", kNoPrimaryLog},
      {"istartPrimaryLog", kNoPrimaryLog},
      {"dirReplayPrimaryLog", kNoPrimaryLog},
      {"lUndumpRay", "no rays are read back: the primaries come from the pencil beams"},
      {"nhist", "the number of primaries is set by nprim"},
      {"isoCenter", "the beams are placed by their fields"},
      {"trackBegin", "every batch is tracked from its first primary"},
      {"lsingleGPU", "the GPU devices are chosen at start-up, before the input is read: give the option -singleGPU"},
      {"lMCSLateralDisplacement",
       "the lateral shift of scattered steps is a region setting: give lMCSLateralDisplacement in the region's "
       "block"},
      {"HU2RhoCalibration",
       "the density of a CT voxel is that of the material its HU value is assigned to; the file is not read"},
      {"lAirBoneBrain", kNoTestPhantom},
      {"lTormasBox", kNoTestPhantom},
      {"lPinocchio", kNoTestPhantom},
      {"lStoreDijInMemory", kInfluenceMatrixStorage},
      {"lSaveDijToDisk", kInfluenceMatrixStorage},
  };
  return keys;
}

int warnDormantKeys() {
  int count = 0;
  // A key that acts in part says what it does: the phase-space switch reads the beam line's machine table
  // and nothing more (set to false it asks for nothing and says nothing).
  if (lBeamlinePhaseSpace && gBRIX.paramIsPresent("lBeamlinePhaseSpace")) {
    const int line = keywordLine("lBeamlinePhaseSpace");
    warn("the key lBeamlinePhaseSpace (" + (line > 0 ? inputLineName(line) : std::string("the input")) +
         ") acts in part: it reads the beam line's machine energy table from " + phaseSpaceManager.rootDir +
         "phasespace.txt and the machine file it names; no particle is drawn from the phase-space files: the primaries come from "
         "the pencil beams.");
    ++count;
  }
  for (const DormantKey& k : dormantKeys()) {
    // The test is whether the key is present, not its value, so a key set to false still warns.
    if (!gBRIX.paramIsPresent(k.name)) continue;
    // Read here, so that the check for unread input does not stop the run on a key it was told about.
    std::string value;
    // The value is discarded. Reading it marks the key as used.
    gBRIX.getParamDefinition(k.name, 0, value);
    warn(keyAndLine(k.name) + " is read but not acted on by this program: " + k.effect + ".");
    ++count;
  }
  // "set" blocks: their settings are recorded and listed, not applied to any region, material or particle.
  for (ParsedBlock* block : gBRIX.getNamedBlockList("set")) {
    const std::string id = settingsBlockID(*block);
    for (const std::string& name : block->parNames()) {
      // regions, materials and particles select what a set block targets rather than being
      // settings, so they are skipped along with empty names.
      if (name.empty() || name == "regions" || name == "materials" || name == "particles") continue;
      // A block without an ID is named only by its line.
      warn("the setting " + name + " of the set block" + (id.empty() ? std::string() : " " + id) + " (" +
           blockLineName(*block) +
           ") is recorded but not applied by this program: the run goes on with its own value.");
      ++count;
    }
  }
  return count;
}

int warnKeysThisRunIgnores(bool gpuEngine, bool mapsRepeated) {
  int count = 0;
  // Checks whether the key is written in the input, whatever its value.
  auto given = [](const char* key) { return gBRIX.paramIsPresent(key); };
  // Each depth-dose switch that is on gives its own warning, and only on the CPU engine.
  if (!gpuEngine) {
    const struct {
      const char* key;
      bool on;
    } curves[] = {{"lwriteddd_x", lwriteddd_x},         {"lwriteddd_y", lwriteddd_y},
                  {"lwriteddd_z", lwriteddd_z},         {"lwriteddd_x_bin", lwriteddd_x_bin},
                  {"lwriteddd_y_bin", lwriteddd_y_bin}, {"lwriteddd_z_bin", lwriteddd_z_bin}};
    for (const auto& c : curves) {
      if (!c.on) continue;
      warn(keyAndLine(c.key) +
           " writes nothing on the CPU engine: the depth-dose curves of the pencil beams are written by the GPU "
           "engine only; the depth dose of the run is in the maps under score/.");
      ++count;
    }
  }
  if (gpuEngine && lPenelopeLDA) {
    warn(keyAndLine("lPenelopeLDA") +
         " is not applied by the GPU engine: its steps are tracked without the broken-line correction.");
    ++count;
  }
  // Warns only when the input itself turns lOutput_mhd off and lOutput_m3d is also off.
  if (given("lOutput_mhd") && !lOutput_mhd && !lOutput_m3d) {
    warn(keyAndLine("lOutput_mhd") +
         " turns the MetaImage maps off and no other map format is on: no map is written under score/ (give "
         "lOutput_m3d = true for map3d maps).");
    ++count;
  }
  if (given("lScore_LETd") && lScore_LETd) {
    // An LETd map counts only if some region's LETd scorer has outputRequested set.
    bool mapped = false;
    for (const Region& r : regManager.regions) {
      const int slot = r.scorerManager.findScorer(LETdScorer);
      if (slot >= 0 && r.scorerManager.scorers[slot].outputRequested) mapped = true;
    }
    if (!mapped) {
      warn(keyAndLine("lScore_LETd") +
           " writes no LETd map: no region of this input asks for one; give LETd in a region's score list (the "
           "key adds it to the phantom of an input without region blocks).");
      ++count;
    }
  }
  // mapsRepeated suppresses this warning because the variance-reduction iterations write map3d
  // estimates.
  if (given("lMap3d_deflate") && lMap3d_deflate && !lOutput_m3d && !mapsRepeated) {
    warn(keyAndLine("lMap3d_deflate") +
         " codes map3d files, and this run writes none: give lOutput_m3d = true for map3d maps.");
    ++count;
  }
  return count;
}

}  // namespace brix
