// Import of "region" and "field" blocks, the built-in Room and the default phantom.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/random.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "core/voxel_size_range.h"
#include "geometry/builtin_head_ct.h"
#include "geometry/region_manager.h"
#include "input/definition_list.h"
#include "input/file_reading.h"
#include "input/input_location.h"
#include "input/known_symbols.h"
#include "input/named_files.h"
#include "input/parameter_conflicts.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"

namespace brix {

namespace {

// Used twice in buildBasis: as the least sine of the angle between the two given axes, and as the
// largest error allowed in each right-handedness check. Error 20 prints it.
constexpr float kBasisTolerance = 1e-5f;

// The data an error report needs.
struct ImportState {
  // Error reports print the block's name and line from here.
  ParsedBlock* block = nullptr;
  std::string ID;
  // Bits of the given axes: 1 l, 2 u, 4 f. A look_at also adds 4, so l + u + look_at gives 7,
  // which error 120 refuses.
  int axisMask = 0;
  bool lookAt = false;
  vec3dRT l{0, 0, 0}, u{0, 0, 0}, f{0, 0, 0};
  vec3dRT lookAtPoint{0, 0, 0}, O{0, 0, 0};
  std::string firstDefinition;
  std::string materialText;
  std::string mapFile, bomFile;
  std::string fileRefusal;  //!< why a file the block names cannot be read (brix::namedFileRefusal)
  // Definitions no read consumed. Error 500 lists them.
  DefinitionList leftover;
  // Error 100 searches this list for the definition of the key that failed.
  DefinitionList all;  //!< every definition of the block, as written
  vec3dRT L{0, 0, 0};  //!< the extent, once rescaled
  vec3dRT rescale{1, 1, 1};
  i3d nn{0, 0, 0};
};

// Scorer codes thrown by the importer; the report is written where they are caught.
struct UnknownScorer {
  std::string name;
};

// A value outside what it can mean, thrown by the importer: the message names the key and the value.
struct BadValue {
  std::string text;
};

// Voxel indices are 16 bits wide along each axis.
constexpr int kMaxVoxelsPerAxis = 65535;

// Switches to red and never back. Each caller ends its message with normalcolor. Errors 10 and 11
// pass false, because the ID is not known yet.
void header(const ImportState& s, bool withID) {
  std::cerr << redcolor << "Error in " << s.block->name << " definition starting at " << blockLineName(*s.block)
            << "\n";
  if (withID) std::cerr << "Region ID = " << s.ID << " \n";
}

std::string vectorText(const vec3dRT& v) {
  std::ostringstream t;
  t << "[" << v.x << "," << v.y << "," << v.z << "]";
  return t.str();
}

bool finite(const vec3dRT& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The checks of a stated vector: finite components; for a direction, not all zero.
enum VectorNeed { kAnyFinite, kDirection };
// rule[] is indexed by the enum value (0 or 1). For example, l = [0,0,0] as a direction gives "l =
// [0,0,0] is not a left vector: it must be three finite numbers, not all 0".
void requireVector(const char* key, const vec3dRT& v, VectorNeed need, const char* what) {
  bool ok = finite(v);
  if (need == kDirection) ok = ok && (v.x != 0 || v.y != 0 || v.z != 0);
  if (ok) return;
  static const char* const rule[] = {"three finite numbers", "three finite numbers, not all 0"};
  throw BadValue{std::string(key) + " = " + vectorText(v) + " is not " + what + ": it must be " + rule[need]};
}

// NaN and infinities fail isfinite. With positive set, 0 also fails, so exitWindowPlane = 0 is
// refused.
void requireNumber(const char* key, double x, bool positive, const char* what) {
  if (std::isfinite(x) && (!positive || x > 0)) return;
  std::ostringstream t;
  t << key << " = " << x << " is not " << what << ": it must be a finite number" << (positive ? " above 0" : "");
  throw BadValue{t.str()};
}

// The voxel edges of the grid, extent L over counts nn, must be ones the transport can step through, and a
// region without a grid (one voxel) one it can cross; the refusal names the keys of the block that gave
// them (as written) and the edges they give.
void refuseVoxelSizes(const DefinitionList& all, const vec3dRT& L, const i3d& nn, const vec3dRT& h) {
  // Only a 1 x 1 x 1 grid counts as no grid. [1,1,5] is a grid, and all three of its voxel edges
  // are checked, the 1-voxel axes included.
  const bool grid = nn.x != 1 || nn.y != 1 || nn.z != 1;
  if (grid && voxelSizeInRange(h.x) && voxelSizeInRange(h.y) && voxelSizeInRange(h.z)) return;
  if (!grid && regionEdgesInRange(L.x, L.y, L.z)) return;
  std::string given;
  // Each key is read from a fresh copy, because a read removes the definition and `all` must stay
  // whole. A key given twice makes the read fail, and that key is skipped.
  for (const char* key : {"L", "voxels", "rescale", "CTscan", "ImatMap"}) {
    if (!isParamPresent(all, key)) continue;
    DefinitionList copy = all;
    std::string value;
    if (getParam_Unique(copy, key, value, std::string()) != 0) continue;
    given += (given.empty() ? "" : " and ") + std::string(key) + " = " + trim(value);
  }
  // None of the keys was written, so the extent came from defaults or from the region being
  // updated.
  if (given.empty()) given = "L = " + vectorText(L);
  std::ostringstream t;
  // The verb agrees with the subject: "gives" for one key, "give" when " and " joined several.
  t << given << " give" << (given.find(" and ") == std::string::npos ? "s" : "");
  if (grid) {
    t << " voxels of " << voxelSizesText(h.x, h.y, h.z) << " (an extent of " << vectorText(L) << " cm over "
      << nn.x << " x " << nn.y << " x " << nn.z << " voxels): " << voxelSizeRule();
  } else {
    t << " a region without a voxel grid of " << voxelSizesText(L.x, L.y, L.z) << ": " << regionEdgeRule();
  }
  throw BadValue{t.str()};
}

float length(const vec3dRT& a) { return norm(a); }
vec3dRT sub(const vec3dRT& a, const vec3dRT& b) { return vec3dRT(a.x - b.x, a.y - b.y, a.z - b.z); }
vec3dRT scaled(const vec3dRT& a, float s) { return vec3dRT(a.x * s, a.y * s, a.z * s); }

// Maps each thrown code to its message, then halts, so it never returns. Codes 95 and 110, and any
// code not listed, print only the header.
[[noreturn]] void report(int code, const ImportState& s) {
  const bool withID = code != 10 && code != 11;
  header(s, withID);
  std::ostream& e = std::cerr;
  switch (code) {
    case 10:
      e << "In single-line definition mode the first parameter must be the region ID\n"
        << "Instead I've found: " << s.firstDefinition << "\n";
      break;
    case 11:
      e << "In multi-line definition mode the ID parameter must be explicitly declared as ID = ... ;\n";
      break;
    case 12:
      e << "A region ID names output files inside the output directory: it may not hold \"/\", \"\\\" or \"..\"\n";
      break;
    case 13:
      e << "A field number must lie within " << INT32_MIN << " and " << INT32_MAX << "\n";
      break;
    case 20:
      // With axisMask 0 the vectors checked are the region's existing frame axes, which
      // importRegion copied into s.l, s.u and s.f. Otherwise the two given vectors were parallel,
      // or their basis failed the handedness check.
      if (s.axisMask != 0)
        e << "Supplied basis vectors are parallel (or almost parallel): they do not define a plane.\n"
          << "It was not possible to determine an orthonormal basis.\n";
      if (s.axisMask == 0) {
        e << "left  vector: " << s.l << "\nup    vector: " << s.u << "\nfront vector: " << s.f << "\n"
          << "tolerance level is " << kBasisTolerance << "\n"
          << "maybe resolution of defined vector is not enough, try to increase it\n";
      } else if (s.axisMask == 3) {
        e << "left vector: " << s.l << "\nup   vector: " << s.u << "\n";
      } else if (s.axisMask == 5) {
        e << "left  vector: " << s.l << "\nfront vector: " << s.f << "\n";
      } else if (s.axisMask == 6) {
        e << "up    vector: " << s.u << "\nfront vector: " << s.f << "\n";
      }
      break;
    case 25:
      e << "Extent (sides of bounding box) must be list of positive values\n"
        << "L = " << vectorText(s.L) << "\n";
      break;
    case 26: e << "Rescale parameter must be list of positive values\nrescale = " << vectorText(s.rescale) << "\n"; break;
    case 27:
      e << "Voxel counts (voxels) must be at least 1 along every axis\nvoxels = [" << s.nn.x << "," << s.nn.y << ","
        << s.nn.z << "]\n";
      break;
    case 41:
      e << "You requested \"look at\" input mode:\nlook_at point and u vector must be explicitly defined\n";
      break;
    case 42:
      e << "You requested \"look at\" input mode:\nfrom_distance requires definition of look_at and u vector also\n";
      break;
    case 45:
      e << "You requested \"look at\" input mode:\nregion origin and observed point are (almost) coincident\n"
        << "look_at = " << s.lookAtPoint << "\nOrigin = " << s.O << "\n";
      break;
    case 95:
    case 110: break;
    case 100:
      // Parameter::lastSearchedParname is whatever key the last read searched for. This relies on
      // check() throwing right after the read that failed.
      e << "Offending definition for parameter: " << Parameter::lastSearchedParname << "\n";
      for (const std::string& d : s.all)
        if (trim(d.substr(0, d.find('='))) == Parameter::lastSearchedParname) e << "\t" << trim(std::string(d)) << "\n";
      break;
    case 120:
      if (s.axisMask == 7) {
        e << "l, u and f vectors were specified.\n";
        if (s.lookAt) e << "NB: f was implicitly defined using look_at.\n";
      }
      e << "Two and only two of three basis vectors (left,up,front) must be specified.\n"
        << "Determination of orthonormal basis is done internally using the cross-product.\n";
      if (s.axisMask == 1) e << "Only left vector was specified.\n";
      if (s.axisMask == 2) e << "Only up vector was specified.\n";
      if (s.axisMask == 4) e << "Only front vector was specified.\n";
      break;
    case 150:
      e << "Syntax for single value HU material is not correct\nValid examples are: HU0  HU+300 or HU-1000\n"
        << "Instead I've found: " << s.materialText << "\n";
      break;
    case 200: e << "Could not import the requested CT scan.\n"; break;
    case 250:
      e << "correct syntax for importing a voxelised map of materials is:\n"
        << greencolor << "ImatMap = [ mapFile, I2MatFile ]" << redcolor << "\n";
      break;
    case 252: e << "Could not import the requested Imat file.\n"; break;
    case 255: e << "mapFile  " << s.mapFile << " not found!\n" << s.fileRefusal << "\n"; break;
    case 256: e << "BOM file (bill of materials) " << s.bomFile << " not found!\n" << s.fileRefusal << "\n"; break;
    case 259:
      e << "alphaBetaX needs a list of two map files (MetaImage .mhd or map3d .m3d), the alphaX map and the betaX "
           "map, e.g.:\n"
        << " alphaBetaX = [myAlphaX.mhd,myBetaX.mhd]  or  alphaBetaX = [myAlphaX.m3d,myBetaX.m3d]\n"
        << "Offending definition: " << s.fileRefusal << "\n";
      break;
    case 300: e << "dummy scorer None is mutually exclusive with any other scorer\n"; break;
    case 310: e << "dose-to-water scorer can be requested only if CTscan is used to load an HU map\n"; break;
    case 500: {
      e << "Unknown parameters were found, which have not been parsed:\n" << std::flush;
      std::vector<std::string> names;
      // The leftover definitions go to standard output. Only their key names, the text before '=',
      // are passed on to detectUnknownSymbols.
      for (const std::string& d : s.leftover) {
        std::cout << d << "\n";
        std::string n = d.substr(0, d.find('='));
        names.push_back(trim(n));
      }
      std::cout << std::flush;
      detectUnknownSymbols(names, join(getKnownSymbols(), " "), "");
      break;
    }
    default: break;
  }
  e << normalcolor << std::flush;
  haltWithError();
}

// Halts at once, so addScorers never goes on with slot -1.
[[noreturn]] void reportUnknownScorer(const ImportState& s, const std::string& entry) {
  header(s, true);
  std::cerr << "scorer '" << entry << "' not defined\n"
            << "available scorers: Edep, dose, LETd, RBE, activation, track, counts, dose-to-water or None\n"
            << normalcolor << std::flush;
  haltWithError();
}

// A file the block names (relative to the input directory) must be a readable regular file: else its key, line
// and path are named and the import stops, before any reader opens it.
std::string inputFilePath(const std::string& path) { return isRelativePath(path) ? joinPath(inputDir, path) : path; }
// Empty when the file can be read. Otherwise the message names the key, its value, the block line
// and the path that was tried.
std::string blockFileRefusal(const ParsedBlock& block, const std::string& key, const std::string& value,
                             const std::string& path) {
  return namedFileRefusal(keyRequestName(key, value, blockKeyLine(block, key)), inputFilePath(path));
}
// firstLine: the line the loader itself prints for a file it cannot read, kept before the refusal.
void requireBlockFile(const ParsedBlock& block, const std::string& key, const std::string& value,
                      const std::string& path, const std::string& firstLine) {
  const std::string refusal = blockFileRefusal(block, key, value, path);
  // The message is thrown before any loader opens the path, so a folder or a missing file never
  // reaches a reader.
  if (!refusal.empty()) throw BadValue{firstLine + "\n" + refusal + "\nNothing has been tracked."};
}

// A read that reports a bad or repeated value is error 100.
void check(int status) {
  // Any nonzero read status becomes error 100, and report() then names the key from
  // Parameter::lastSearchedParname.
  if (status != 0) throw 100;
}

// Adds the scorers of one entry of a score or scoreij list.
void addScorers(Region& r, const std::string& entryIn, bool ij, bool ctFromThisBlock, const ImportState& s) {
  std::string entry = trim(entryIn);
  RegionScorerManager& m = r.scorerManager;
  int slot = -1;
  int extra = -1;
  if (icompare(entry, "track")) {
    slot = m.addScorer(trackScorer, 1);
  } else if (icompare(entry, "Edep")) {
    slot = m.addScorer(eDepScorer, 1);
  } else if (icompare(entry, "dose")) {
    slot = m.addScorer(doseScorer, 0);
    extra = m.addScorer(eDepScorer, 1);
  } else if (icompare(entry, "dose-to-water")) {
    // Dose to water needs HU values, so only a CT loaded by this same block allows it. A CT from
    // an earlier block of an updated region does not count.
    if (!ctFromThisBlock) throw 310;
    slot = m.addScorer(dose2waterScorer, 0);
    extra = m.addScorer(eDepScorer, 1);
  } else if (icompare(entry, "LETd")) {
    // Sets the program-wide LETd flag as well as adding the region's scorer.
    slot = m.addScorer(LETdScorer, 2);
    lScore_LETd = true;
  } else if (icompare(entry, "counts")) {
    slot = m.addScorer(countsScorer, 1);
  } else if (icompare(entry, "trackEnd")) {
    slot = m.addScorer(trackEndScorer, 1);
  } else if (icompare(entry, "activation")) {
    slot = m.addScorer(activationScorer, 1);
  } else if (icompare(entry, "ionizationDetail")) {
    slot = m.addScorer(ionizationDetailScorer, 1);
  } else if (icompare(entry, "spectra")) {
    slot = m.addScorer(spectraScorer, m.spectrumBinNum);
  } else if (icompare(entry, "RBE")) {
    // RBE uses the dose scorer with component count 1 and sets requestedRBE on the manager.
    slot = m.addScorer(doseScorer, 1);
    extra = m.addScorer(eDepScorer, 1);
    m.requestedRBE = 1;
  } else if (icompare(entry, "None")) {
    throw 300;
  } else {
    reportUnknownScorer(s, entry);
  }
  // With scoreij, both the scorer and its energy-deposit companion are flagged, but output is
  // requested only for the asked quantity. The program-wide lScoringij is also set.
  if (ij) {
    m.scorers[slot].scoreij = true;
    if (extra >= 0) m.scorers[extra].scoreij = true;
    m.setijOutputRequested(slot, true);
    lScoringij = true;
  } else {
    m.setOutputRequested(slot, true);
  }
}

// Orthonormal basis from the axis mask (see the key table of region blocks); throws 20 when the given
// vectors are parallel or the result is not right-handed.
void buildBasis(int mask, vec3dRT l, vec3dRT u, vec3dRT f, vec3dRT& L, vec3dRT& U, vec3dRT& F) {
  const float tol = kBasisTolerance;
  if (mask == 0) {
    L = versor(l);
    U = versor(u);
    F = versor(f);
  } else if (mask == 3) {
    const vec3dRT lh = versor(l), uh = versor(u);
    // |l̂×û| is the sine of the angle between them. Below 1e-5 they span no plane.
    if (length(cross(lh, uh)) < tol) throw 20;
    const vec3dRT up = versor(sub(uh, scaled(lh, dot(lh, uh))));
    L = lh;
    U = up;
    F = versor(cross(lh, up));
  } else if (mask == 5) {
    const vec3dRT fh = versor(f), lh = versor(l);
    if (length(cross(lh, fh)) < tol) throw 20;
    // Here f is kept and l is tilted perpendicular to it. U = f × l completes the right-handed
    // triple.
    const vec3dRT lp = versor(sub(lh, scaled(fh, dot(lh, fh))));
    L = lp;
    U = versor(cross(fh, lp));
    F = fh;
  } else {
    const vec3dRT fh = versor(f), uh = versor(u);
    if (length(cross(uh, fh)) < tol) throw 20;
    const vec3dRT up = versor(sub(uh, scaled(fh, dot(uh, fh))));
    L = versor(cross(up, fh));
    U = up;
    F = fh;
  }
  // For masks 3, 5 and 6 the basis is built right-handed, so this check only catches rounding. For
  // mask 0 it also refuses existing axes that are not orthogonal or are left-handed.
  if (length(sub(cross(L, U), F)) > tol || length(sub(cross(U, F), L)) > tol || length(sub(cross(F, L), U)) > tol)
    throw 20;
}

}  // namespace

// Keys are read in a fixed order. The file loaders come before O, L, pivot, rescale and voxels, so
// those keys can override what a loaded file set. Every failure halts, so popKnownSymbolsStack at
// the end runs only after a successful import.
void RegionManager::importRegion(ParsedBlock* block, bool verbose) {
  ImportState s;
  s.block = block;
  pushKnownSymbolsStack();
  if (verbose) std::cout << "Importing region block\n";
  try {
    // Definitions: the working list loses every definition read; the copy keeps them all.
    DefinitionList defs;
    // A one-line block has no parameter lines, so its whole content is split on ';'.
    const std::vector<std::string> lines = block->getParamLines();
    if (lines.empty()) {
      defs = strtokens(block->getContent(), ";");
    } else {
      for (const std::string& line : lines)
        for (const std::string& piece : strtokens(line, ";")) defs.push_back(piece);
    }
    const DefinitionList all = defs;
    s.all = all;
    const bool isField = block->name == "field";

    Region r;
    // Each new region gets its own surface-sampling state, drawn from the program's seed.
    r.sprayState = mylrand(&randSeed);
    // Points at the shared layout array only when set-ups already exist. Before that it stays
    // null, and the per-set-up accessors must not be used.
    r.geometries = glayouts.empty() ? nullptr : glayouts.data();

    // ID
    if (block->kind == ParsedBlock::kOneLineBlock) {
      s.firstDefinition = defs.empty() ? std::string() : defs.front();
      const std::vector<std::string> words = strtokens(s.firstDefinition, " \t");
      // Something like "region: Room ; L=..." makes "Room" the first definition. A first
      // definition of two words, or one holding '=', is refused.
      if (words.size() != 1) throw 10;
      s.ID = words[0];
      // The ID entry is removed so that the leftover check does not report it.
      defs.erase(defs.begin());
    } else {
      std::string id;
      if (getParam_Unique_Required(defs, "ID", id) != 0 || id.empty()) throw 11;
      s.ID = id;
    }
    long numericID = -1;
    // A purely numeric ID is prefixed with the block name, so field "3" becomes "Field_3" and
    // region "7" becomes "Region_7". numericID keeps 3 for the field record.
    if (isInteger(s.ID, &numericID))
      s.ID = capitalize(block->name) + "_" + s.ID;
    else
      numericID = -1;
    // The field number is 32 bits wide; a larger one would wrap into another field's number.
    if (isField && (numericID < INT32_MIN || numericID > INT32_MAX)) throw 13;
    // The ID becomes part of output file names, so separators and ".." are refused.
    if (s.ID.find_first_of("/\\") != std::string::npos || s.ID.find("..") != std::string::npos) throw 12;
    if (verbose) std::cout << "import\t" << s.ID << "\n";

    int existing = -1;
    // The match ignores case, and the last match wins. A found ID turns this block into an update
    // of that region.
    for (std::size_t i = 0; i < regions.size(); ++i)
      if (icompare(regions[i].ID, s.ID)) existing = static_cast<int>(i);
    if (existing >= 0) {
      const uint64_t state = r.sprayState;
      // Any arrays the fresh record holds are released before the copy below makes r share the
      // existing region's arrays. Pointers into the shared arrays are ignored.
      releaseRegionArray(r.rho);
      releaseRegionArray(r.Imat);
      // In update mode, every key read below defaults to the existing region's value, so unstated
      // keys keep their old values.
      r = regions[static_cast<std::size_t>(existing)];
      (void)state;  // an updated region keeps its own sampling state
    }
    r.ID = s.ID;

    if (checkAssignmentSigns(defs) != 0) throw 95;
    // For an update, name is not read, so a name definition stays in defs and ends in error 500.
    if (existing < 0) check(getParam_Unique(defs, "name", r.name, std::string()));
    if (detectConflictingParams(all, "CTscan", "ImatMap")) throw 110;
    if (detectConflictingParams(all, "voxels", "CTscan ImatMap")) throw 110;

    // CT scan
    bool ctFromThisBlock = false;
    std::string ct;
    check(getParam_Unique(defs, "CTscan", ct, std::string()));
    if (!ct.empty()) {
      std::string path = ct;
      // MrHead is a CT written out by the program itself, not a file from the input directory.
      if (ct == "MrHead") {
        // Written under the output directory, which is not taken relative to the input directory.
        path = std::filesystem::absolute(writeBuiltInHeadCT()).string();
        isUsingMrHead = true;
      } else {
        requireBlockFile(*block, "CTscan", ct, ct, "Could not import the requested CT scan.");
      }
      if (Verbose[1] >= 4) std::cout << "\t" << s.ID << ":\n";
      if (loadCTintoRegion(r, path) != 0) throw 200;
      // Allows the dose-to-water scorer later in this same block.
      ctFromThisBlock = true;
    }

    // Material map
    std::vector<std::string> imap;
    check(getParam_Unique(defs, "ImatMap", imap, std::vector<std::string>()));
    if (!imap.empty()) {
      if (imap.size() != 2) throw 250;
      s.mapFile = trim(std::string(imap[0]));
      s.bomFile = trim(std::string(imap[1]));
      const std::string value = "[" + s.mapFile + ", " + s.bomFile + "]";
      // Checks the map file before the bill of materials. The first one that cannot be read stops
      // the import.
      for (const std::string* file : {&s.mapFile, &s.bomFile}) {
        s.fileRefusal = blockFileRefusal(*block, "ImatMap", value, *file);
        if (s.fileRefusal.empty()) continue;
        // A missing file keeps its own line; a folder or a device is named by the refusal alone.
        if (unreadableFileReason(inputFilePath(*file)) == "does not exist") throw file == &s.mapFile ? 255 : 256;
        throw BadValue{s.fileRefusal + "\nNothing has been tracked."};
      }
      if (Verbose[1] >= 4) std::cout << "\t" << s.ID << ":\n";
      if (loadImapIntoRegion(r, {s.mapFile, s.bomFile}) != 0) throw 252;
    }

    vec3dRT O = r.bbox.frame.O;
    check(getParam_Unique(defs, "O", O, O));
    // Presence is tested on `all`, because a successful read has already removed the key from
    // defs.
    if (isParamPresent(all, "O")) requireVector("O", O, kAnyFinite, "a position [cm]");

    if (isField) {
      // The field defaults replace any earlier placement. With exitWindowPlane = 30: L.z = 40 and
      // pivot.z = 10/40 = 0.25, so 10 cm of the box lie behind O. L and pivot keys read later can
      // still change this.
      r.bbox.pivot = vec3dRT(0.5f, 0.5f, 0.2f);
      r.bbox.L = vec3dRT(20, 20, 50);
      float exitWindow = 50;
      check(getParam_Unique(defs, "exitWindowPlane", exitWindow, 50.f));
      requireNumber("exitWindowPlane", exitWindow, true, "a distance [cm]");
      r.bbox.L.z = exitWindow;
      if (exitWindow != 50) {
        r.bbox.L.z = exitWindow + 10;
        r.bbox.pivot.z = 10 / r.bbox.L.z;
      }
    }
    vec3dRT L = r.bbox.L;
    check(getParam_Unique(defs, "L", L, L));
    if (isParamPresent(all, "L")) requireVector("L", L, kAnyFinite, "an extent [cm]");
    s.L = L;
    if (verbose) std::cout << "Origin: " << O << "\nL: " << L << "\n";

    // look_at sets f, so the two keys cannot both be given.
    if (detectConflictingParams(all, "f", "look_at")) throw 110;
    int mask = 0;
    vec3dRT l(0, 0, 0), u(0, 0, 0), f(0, 0, 0);
    if (isParamPresent(all, "l")) {
      check(getParam_Unique(defs, "l", l, l));
      requireVector("l", l, kDirection, "a left vector");
      mask += 1;
    }
    if (isParamPresent(all, "u")) {
      check(getParam_Unique(defs, "u", u, u));
      requireVector("u", u, kDirection, "an up vector");
      mask += 2;
    }
    if (isParamPresent(all, "f")) {
      check(getParam_Unique(defs, "f", f, f));
      requireVector("f", f, kDirection, "a front vector");
      mask += 4;
    }
    s.axisMask = mask;
    s.l = l;
    s.u = u;
    s.f = f;
    s.O = O;
    vec3dRT P(0, 0, 0);
    // look_at stands in for f, as the vector from O to the point. With u given the mask becomes 6.
    // With l also given it becomes 7, which is refused with 120.
    if (isParamPresent(all, "look_at")) {
      s.lookAt = true;
      if (!isParamPresent(all, "u")) throw 41;
      mask += 4;
      s.axisMask = mask;
      check(getParam_Unique(defs, "look_at", P, P));
      requireVector("look_at", P, kAnyFinite, "a position [cm]");
      s.lookAtPoint = P;
      f = sub(P, O);
      s.f = f;
      // Each component must be at least 1e-6 away from zero, or O and the point count as the same
      // place.
      if (std::fabs(f.x) <= 1e-6f && std::fabs(f.y) <= 1e-6f && std::fabs(f.z) <= 1e-6f) throw 45;
    }
    if (isParamPresent(all, "from_distance")) {
      if (!isParamPresent(all, "look_at") || !isParamPresent(all, "u")) throw 42;
      float d = 0;
      // Any failing read status maps to 1, so it becomes error 100.
      check(getParam_Unique_Required(defs, "from_distance", d) == 0 ? 0 : 1);
      requireNumber("from_distance", d, true, "a distance [cm]");
      // O keeps its direction from the room origin and moves to distance d. For example,
      // O=[0,0,-10] with d=50 gives [0,0,-50]. f is then taken again towards the look_at point P.
      O = scaled(versor(O), d);  // an origin at the room origin stays there
      s.O = O;
      f = sub(P, O);
      s.f = f;
      if (std::fabs(f.x) <= 1e-6f && std::fabs(f.y) <= 1e-6f && std::fabs(f.z) <= 1e-6f) throw 45;
    }
    // Mask 0 means no axes were given, and the existing frame is reused below.
    if (mask != 0 && mask != 3 && mask != 5 && mask != 6) throw 120;

    // Material
    std::string mat = r.material;
    check(getParam_Unique(defs, "material", mat, mat));
    mat = trim(mat);
    if (isParamPresent(all, "material")) {
      // Any material key turns the region homogeneous with one-entry arrays, which drops a CT or a
      // map loaded before.
      r.makeSingleValueArrays();
      r.isHomogeneous = 1;
      r.hasHU = false;
      r.material = mat;
      // For HU-1000, hu is -1000. Imat[0] holds the CT number, and hasHU marks it as still to be
      // resolved.
      if (mat.size() >= 2 && mat.compare(0, 2, "HU") == 0) {
        s.materialText = mat;
        long hu = 0;
        // A CT number is a 16-bit value: anything outside -32768..32767 would wrap around.
        if (!isInteger(mat.substr(2), &hu) || hu < -32768 || hu > 32767) throw 150;
        r.hasHU = true;
        r.Imat[0] = static_cast<int16_t>(hu);
        r.material = HU_to_String(static_cast<int>(hu));
      }
    }

    // Output switches
    check(getParam_Unique(defs, "lWriteDensity", r.lWriteDensity, r.lWriteDensity));
    // Each switch defaults to its current value, so an update leaves unstated switches unchanged.
    check(getParam_Unique(defs, "lWriteImat", r.lWriteImat, r.lWriteImat));
    check(getParam_Unique(defs, "lWriteLETd_parts", r.lWriteLETd_parts, r.lWriteLETd_parts));
    check(getParam_Unique(defs, "lWriteAlphaBetaX", r.lWriteAlphaBetaX, r.lWriteAlphaBetaX));
    check(getParam_Unique(defs, "lWriteIJPerPrim", r.lWriteIJPerPrim, r.lWriteIJPerPrim));
    check(getParam_Unique(defs, "lWriteCTHU", r.lWriteCTHU, r.lWriteCTHU));
    check(getParam_Unique(defs, "lWriteRSP", r.lWriteRSP, r.lWriteRSP));
    check(getParam_Unique(defs, "lAdaptiveSize", r.lAdaptiveSize, r.lAdaptiveSize));

    check(getParam_Unique(defs, "pivot", r.bbox.pivot, r.bbox.pivot));
    if (isParamPresent(all, "pivot")) requireVector("pivot", r.bbox.pivot, kAnyFinite, "a pivot (fractions of the extent)");
    vec3dRT rescale(1, 1, 1);
    check(getParam_Unique(defs, "rescale", rescale, vec3dRT(1, 1, 1)));
    if (isParamPresent(all, "rescale")) requireVector("rescale", rescale, kAnyFinite, "a scale");
    s.rescale = rescale;
    // Comparisons with NaN are false, so NaN is refused here too.
    if (!(rescale.x > 0 && rescale.y > 0 && rescale.z > 0)) throw 26;
    // For example, L=[10,10,20] with rescale [2,1,1] gives [20,10,20]. The voxel size below uses
    // the rescaled extent.
    L = vec3dRT(L.x * rescale.x, L.y * rescale.y, L.z * rescale.z);

    i3d nn = r.nn;
    check(getParam_Unique(defs, "voxels", nn, nn));
    if (isParamPresent(all, "voxels")) {
      // Voxel counts are whole numbers: 4.5 voxels must not become 4 (the reader cuts fractions).
      DefinitionList stated = all;
      vec3dRT given(0, 0, 0);
      if (getParam_Unique(stated, "voxels", given, given) == 0 &&
          (given.x != std::trunc(given.x) || given.y != std::trunc(given.y) || given.z != std::trunc(given.z)))
        throw BadValue{"voxels = " + vectorText(given) +
                       " is not a voxel grid: each count must be a whole number from 1 to " +
                       std::to_string(kMaxVoxelsPerAxis)};
    }
    s.nn = nn;
    // Checked before hs divides by the counts.
    if (nn.x < 1 || nn.y < 1 || nn.z < 1) throw 27;  // no grid without voxels (the voxel size would be infinite)
    if (nn.x > kMaxVoxelsPerAxis || nn.y > kMaxVoxelsPerAxis || nn.z > kMaxVoxelsPerAxis)
      throw BadValue{"voxels = [" + std::to_string(nn.x) + "," + std::to_string(nn.y) + "," + std::to_string(nn.z) +
                     "] is not a voxel grid: each count must lie from 1 to " + std::to_string(kMaxVoxelsPerAxis) +
                     " (voxel indices are 16 bits per axis)"};
    r.nn = nn;
    // For the default phantom, L=[4,4,10] over [41,41,100] gives hs ≈ [0.0976,0.0976,0.1] cm.
    r.hs = vec3dRT(L.x / float(nn.x), L.y / float(nn.y), L.z / float(nn.z));

    check(getParam_Unique(defs, "maxStepSize", r.maxStepSize, r.maxStepSize));
    if (isParamPresent(all, "maxStepSize")) requireNumber("maxStepSize", r.maxStepSize, true, "a step length [cm]");
    // Values above the program-wide step limit are cut down to it, and the flag records the cut.
    if (r.maxStepSize > userStepMaxLimiter) {
      r.maxStepSize = userStepMaxLimiter;
      r.maxStepSizeLimited = true;
    }

    // Basis
    vec3dRT bl, bu, bf;
    if (mask == 0) {
      // Copies the existing axes so that error 20 can print them.
      s.l = r.bbox.frame.l;
      s.u = r.bbox.frame.u;
      s.f = r.bbox.frame.f;
      buildBasis(0, r.bbox.frame.l, r.bbox.frame.u, r.bbox.frame.f, bl, bu, bf);
    } else {
      buildBasis(mask, l, u, f, bl, bu, bf);
    }
    if (verbose) std::cout << "basis is OK\n";
    r.bbox.frame.l = bl;
    r.bbox.frame.u = bu;
    r.bbox.frame.f = bf;
    r.bbox.frame.O = O;

    s.L = L;
    // Checked after rescaling and after the basis, so a bad basis is reported first.
    if (!(L.x > 0 && L.y > 0 && L.z > 0)) throw 25;
    refuseVoxelSizes(all, L, r.nn, r.hs);
    r.bbox.L = L;
    // Must come after frame, O, L and pivot are all final, because the matrices are computed from
    // bbox.
    r.updateTransformations();

    // Field record: a snapshot of the region as it is now.
    if (isField) {
      std::string filters;
      check(getParam_Unique(defs, "filters", filters, std::string()));
      Field field(r);
      field.numericID = static_cast<int32_t>(numericID);
      // With exitWindowPlane = 30: (1 - 0.25) * 40 = 30 cm from O to the front face.
      field.exitWindowPlane = (1 - r.bbox.pivot.z) * r.bbox.L.z;
      if (!filters.empty()) field.load("filters = " + filters);
      fields.push_back(field);
    }

    // Scorers
    if (existing >= 0 && (isParamPresent(all, "score") || isParamPresent(all, "scoreij")))
      r.scorerManager.clearScorers();
    for (int ij = 0; ij < 2; ++ij) {
      const char* key = ij ? "scoreij" : "score";
      std::vector<std::string> list;
      check(getParam_Unique(defs, key, list, std::vector<std::string>()));
      // A lone None means no scorers. None next to other entries is error 300.
      if (list.size() == 1 && icompare(trim(std::string(list[0])), "None")) list.clear();
      for (const std::string& entry : list) {
        if (icompare(trim(std::string(entry)), "None")) throw 300;
        addScorers(r, entry, ij == 1, ctFromThisBlock, s);
      }
    }

    // Below 20 voxels on any axis, lateral displacement defaults to on. The phantom's 41×41×100
    // grid turns it off, and the Room's single voxel turns it on.
    const bool fine = r.nn.x >= 20 && r.nn.y >= 20 && r.nn.z >= 20;
    bool lateral = !fine;
    check(getParam_Unique(defs, "lMCSLateralDisplacement", lateral, !fine));
    r.mcsLateralStep = lateral ? 1 : 0;

    std::vector<std::string> abx;
    check(getParam_Unique(defs, "alphaBetaX", abx, std::vector<std::string>()));
    if (!abx.empty()) {
      // Two maps or none: a region given one map would go on without the radiobiology it asked for.
      std::string value;
      // Rebuilds the written list only for messages, for example "[a.mhd,b.mhd]".
      for (const std::string& f : abx) value += (value.empty() ? "" : ",") + trim(f);
      value = "[" + value + "]";
      if (abx.size() != 2) {
        s.fileRefusal = keyRequestName("alphaBetaX", value, blockKeyLine(*block, "alphaBetaX"));
        throw 259;
      }
      for (const std::string& f : abx)
        requireBlockFile(*block, "alphaBetaX", value, trim(f), "IO error for file: " + inputFilePath(trim(f)));
      if (loadAlphaBetaX(r, abx) != 0) throw 100;  // the maps could not be read or hold bad values
    }
    std::string maskFile;
    check(getParam_Unique(defs, "scoringMask", maskFile, std::string()));
    if (!maskFile.empty()) {
      trim(maskFile);
      requireBlockFile(*block, "scoringMask", maskFile, maskFile, "IO error for file: " + inputFilePath(maskFile));
      loadScoringMask(r, maskFile);
    }

    // Store
    if (existing >= 0) {
      // An update keeps its slot and its ireg, which were copied from the existing record.
      regions[static_cast<std::size_t>(existing)] = r;
    } else {
      // kMaxRegions caps the number of regions, and ireg is stored in a uint8_t.
      if (regions.size() >= static_cast<std::size_t>(kMaxRegions)) {
        std::cerr << redcolor << "Error in region definition starting at " << blockLineName(*block) << "\n"
                  << "Region ID = " << s.ID << " \n"
                  << "Number of requested regions: " << regions.size() + 1 << "\n"
                  << "Max number of available regions: " << kMaxRegions << "\n"
                  << "Please, reduce number of requested regions.\n"
                  << normalcolor << std::flush;
        haltWithError();
      }
      r.ireg = static_cast<uint8_t>(regions.size());
      regions.push_back(r);
    }
    // Set before the leftover check, so the region is stored even when error 500 then halts.
    lastRegionID = s.ID;
    if (!defs.empty()) {
      s.leftover = defs;
      throw 500;
    }
  } catch (int code) {
    // Both handlers halt, so the region list stays as it was before the error.
    report(code, s);
  } catch (const BadValue& bad) {
    header(s, true);
    std::cerr << bad.text << "\n" << normalcolor << std::flush;
    haltWithError();
  }
  popKnownSymbolsStack();
}

void RegionManager::reset() {
  installRegionMaterialAccess();
  // With the list emptied, the Room imported below always gets UID 0.
  regions.clear();
  HUinBOM.clear();
  ParsedBlock def;
  // The default room: a 1000 cm vacuum cube.
  def.init("defRegion", "region: Room ; L=[1000,1000,1000]; material=vacuum\n", 1, 0);
  for (ParsedBlock* b = def.getNamedBlock("region", nullptr); b; b = def.getNamedBlock("region", b))
    importRegion(b, false);
  // Cleared so that the built-in Room does not count as the last region defined.
  lastRegionID = "";
  regionSlots.resize(kNumSaveSlots);
  fieldSlots.resize(kNumSaveSlots);
  slotSaved.resize(kNumSaveSlots, false);
  glayouts.clear();
}

void RegionManager::addDefaultPhantom() {
  ParsedBlock def;
  // A 4×4×10 cm water phantom on a 41×41×100 grid, with f along global z. Pivot z 0 puts O at the
  // centre of the low-z face, and dose is scored.
  def.init("defRegion",
           "region: Phantom ; f=[0,0,1]; u=[0,1,0]; L=[4,4,10]; pivot=[0.5,0.5,0]; voxels=[41,41,100]; "
           "material=water; score=[dose]; lWriteDensity=f\n",
           1, 0);
  for (ParsedBlock* b = def.getNamedBlock("region", nullptr); b; b = def.getNamedBlock("region", b))
    regManager.importRegion(b, false);
  // Cleared so that the built-in phantom does not count as the last region defined.
  lastRegionID = "";
}

}  // namespace brix
