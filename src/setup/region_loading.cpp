#include "setup/region_loading.h"

#include <iostream>

#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "formats/ct_files.h"
#include "formats/map3d.h"
#include "geometry/region_manager.h"
#include "input/file_reading.h"
#include "input/input_location.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"

namespace brix {

bool regPhantomDefined = false;

namespace {

constexpr int kInputSection = 7;  // verbosity section of the input
constexpr int kNoHUValue = -1000000;

Region& phantom() { return *getRegion("Phantom"); }

// The phantom becomes homogeneous with one density and one material-index entry.
void makeHomogeneous(Region& r, const std::string& material, bool holdsHU, int hu) {
  r.makeSingleValueArrays();
  r.isHomogeneous = 1;
  r.CTHU.clear();
  r.hasHU = holdsHU;
  r.material = material;
  if (holdsHU) r.Imat[0] = static_cast<int16_t>(hu);
}

// "HU" followed by an integer: true with the value; "HU" at the start followed by anything else ends the
// run with the phantomMat error.
bool phantomMatHU(const std::string& mat, int& hu) {
  if (mat.size() < 2 || mat.rfind("HU") != 0) return false;
  const std::string rest = mat.substr(2);
  long v = 0;
  if (!isInteger(rest, &v)) {
    std::cout << rest << "|" << std::endl;
    std::cerr << redcolor << "Error in phantomMat definition: requested HU is not a valid integer number"
              << normalcolor << std::endl;
    endProcess(kExitError, true);
  }
  hu = static_cast<int>(v);
  return true;
}

// A CT the phantom cannot be built from stops the set-up: tracking the default water box in its place would
// give a dose nobody asked for. The MetaImage reader has said why already; the map3d reader's code is told.
// why: the file is no readable regular file (a folder, a device), said before any reader opens it.
[[noreturn]] void ctNotRead(const std::string& path, int code, const std::string& why = "") {
  const char* key = gBRIX.paramIsPresent("fPhantom") ? "fPhantom" : "CTfname";
  const int line = keywordLine(key);
  std::cout.flush();
  std::cerr << redcolor << "Error: the CT file " << path << " named by " << key << " ("
            << (line > 0 ? inputLineName(line) : std::string("the input")) << ") cannot be read";
  const bool mhd = checkFileExtension(path.c_str(), ".mhd") || checkFileExtension(path.c_str(), ".mha");
  if (!why.empty()) std::cerr << ": it " << why;
  if (why.empty() && !mhd && code > 0) std::cerr << ": " << map3d_readError(code);
  std::cerr << "; nothing is tracked" << normalcolor << "\n" << std::flush;
  haltWithError();
}

// The keys of the old-style input (the phantom's grid, CT and material, the room's HU) act only when the
// input defines no region Phantom: beside one, each key given says so, naming its line and the region's.
void warnLegacyPhantomKeys(ParsedBlock* phantomBlock) {
  static const char* const kLegacyKeys[] = {"nx",   "ny",   "nz",   "Lx",       "Ly",      "Lz",
                                            "xmin", "ymin", "zmin", "xmax",     "ymax",    "zmax",
                                            "fPhantom", "CTfname", "phantomMat", "lWaterPhantom", "roomHU"};
  const std::string where = phantomBlock != nullptr ? blockLineName(*phantomBlock) : std::string("the input");
  for (const char* key : kLegacyKeys) {
    if (!gBRIX.paramIsPresent(key)) continue;
    const int line = keywordLine(key);
    std::cout.flush();
    std::cerr << orangecolor << "Warning: the key " << key << " ("
              << (line > 0 ? inputLineName(line) : std::string("the input"))
              << ") is read but not acted on by this program: it belongs to the old-style input without a "
                 "region Phantom, and this input defines one ("
              << where << ")." << normalcolor << "\n"
              << std::flush;
  }
}

}  // namespace

void loadRegions(ParsedBlock* input) {
  ParsedBlock& root = input ? *input : gBRIX;
  const int level = Verbose[kInputSection];
  std::cout << magentacolor << "Geometry definitions: " << normalcolor << std::flush;
  if (level > 0) std::cout << "\n";
  regManager.reset();
  // The shapes of the loaded custom-region plugins: their sample files are written and the run ends there.
  regManager.importCustomRegions();
  regManager.addDefaultPhantom();
  if (level > 0) std::cout << "Loading regions from input file:\n";
  int imported = 0;
  ParsedBlock* phantomBlock = nullptr;
  for (ParsedBlock* b = root.getNamedBlock("region", nullptr); b; b = root.getNamedBlock("region", b)) {
    regManager.importRegion(b, false);
    ++imported;
    if (level > 0) std::cout << "\t" << regManager.lastRegionID << "\n";
    if (icompare(regManager.lastRegionID, "phantom")) {
      regPhantomDefined = true;
      phantomBlock = b;
    }
  }
  if (imported == 0 && level > 0) std::cout << "\tno user defined regions found\n";
  if (regPhantomDefined && level >= 4)
    std::cout << magentacolor
              << "Phantom definition found => legacy Phantom input will be ignored (e.g. Lx, nx, zmin, etc.)"
              << normalcolor << "\n";
  if (regPhantomDefined) warnLegacyPhantomKeys(phantomBlock);
  std::cout << greencolor << "OK" << normalcolor << std::endl;
}

void checkQuickAndDirtyGeometryInput() {
  const int level = Verbose[kInputSection];
  if (level >= 4)
    std::cout << magentacolor << "\nNo phantom region defined => using old-style legacy input:" << normalcolor << "\n";
  if (roomHU != kNoHUValue) getRegion("Room")->material = HU_to_String(roomHU);
  Region& p = phantom();
  p.setVoxels(nz[0], nz[1], nz[2]);
  if (lloadCT) {
    // A folder or a device of the CT's name is refused by name (a missing file is told by its reader).
    const std::string why = unreadableFileReason(isRelativePath(fPhantom) ? joinPath(inputDir, fPhantom) : fPhantom);
    if (!why.empty() && why != "does not exist") ctNotRead(fPhantom, 0, why);
    const int code = regManager.loadCTintoRegion(p, fPhantom);
    if (code != 0) ctNotRead(fPhantom, code);
  } else {
    p.setExtent(vec3dRT(legacyL[0], legacyL[1], legacyL[2]));
    p.bbox.pivot = vec3dRT(0, 0, 0);
    p.bbox.frame.O = vec3dRT(xmin, ymin, zmin);
    if (level >= 4)
      std::cout << "\tOrigin = " << xmin << " " << ymin << " " << zmin << "\n\tPivot  = 0 0 0\n\tLegacy L  = "
                << p.bbox.L << "\n\n";
  }
  p.updateTransformations();
  int hu = 0;
  if (phantomMatHU(phantomMat, hu)) phantomHU = hu;
  if (phantomHU != kNoHUValue) {
    std::cout << "requested phantomHU  => setting phantom to homogeneous box filled with HU = " << phantomHU << "\n";
    makeHomogeneous(p, HU_to_String(phantomHU), true, phantomHU);
  }
  if (lWaterPhantom) {
    if (level >= 4) std::cout << "lWaterPhantom = t => setting phantom to homogeneous box of liquid water\n";
    makeHomogeneous(p, "water", false, 0);
  }
  if (!phantomMat.empty() && !(phantomMat.size() >= 2 && phantomMat.rfind("HU") == 0)) makeHomogeneous(p, phantomMat, false, 0);
  // The LETd asked for by the global key is written like the dose of the legacy phantom.
  if (lScore_LETd) p.scorerManager.setOutputRequested(p.scorerManager.addScorer(LETdScorer, 2), true);
}

void setInput_Test_dint() {
  Region& p = phantom();
  p.bbox.frame.O = vec3dRT(0, 0, 0);
  p.bbox.pivot = vec3dRT(0.5f, 0.5f, 0.5f);
  p.nn = i3d{1, 1, 1};
  p.setExtent(vec3dRT(1, 1, 1));
  if (!regPhantomDefined) {
    if (phantomHU != kNoHUValue) {
      makeHomogeneous(p, HU_to_String(phantomHU), true, phantomHU);
    } else {
      const std::string mat = phantomMat.empty() ? std::string("water") : phantomMat;
      int hu = 0;
      if (phantomMatHU(mat, hu))
        makeHomogeneous(p, HU_to_String(hu), true, hu);
      else
        makeHomogeneous(p, mat, false, 0);
    }
    regPhantomDefined = true;
  }
  p.updateTransformations();
}

}  // namespace brix
