#include "setup/dormant_keys.h"

#include <iostream>

#include "beam/phase_space_manager.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "input/input_location.h"
#include "input/parsed_block.h"

namespace brix {

namespace {

const char* const kNoBeamlineFilter =
    "no beam-line filter is applied: the beams are tracked as defined, their ranges not shortened by a "
    "filter; model a filter as a region in the beam's path";
const char* const kNoRippleFilter =
    "no ripple filter is applied: the beams' energy spectra are not widened; model the filter as a region "
    "in the beam's path";
const char* const kNoPrimaryLog = "no primary log is written or replayed";

void warn(const std::string& text) {
  std::cout.flush();
  std::cerr << orangecolor << "Warning: " << text << normalcolor << "\n" << std::flush;
}

}  // namespace

const std::vector<DormantKey>& dormantKeys() {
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
    if (!gBRIX.paramIsPresent(k.name)) continue;
    const int line = keywordLine(k.name);
    warn("the key " + std::string(k.name) + " (" + (line > 0 ? inputLineName(line) : std::string("the input")) +
         ") is read but not acted on by this program: " + k.effect + ".");
    ++count;
  }
  // "set" blocks: their settings are recorded and listed, not applied to any region, material or particle.
  for (ParsedBlock* block : gBRIX.getNamedBlockList("set")) {
    for (const std::string& name : block->parNames()) {
      if (name == "regions" || name == "materials" || name == "particles") continue;
      warn("the setting " + name + " of the set block (" + blockLineName(*block) +
           ") is recorded but not applied by this program: the run goes on with its own value.");
      ++count;
    }
  }
  return count;
}

}  // namespace brix
