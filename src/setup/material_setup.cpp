/*
 * Sets up a run's materials from the parsed input. loadMaterials imports the input's "material"
 * blocks and then those generated from the column directives, optionally with the built-in HU
 * calibration, and halts when definitions are still deferred. The directive parsers read
 * "override:" and "reassignHU:" lines through directiveWords, check region, material, file and HU
 * range, and store the word lists in matManager. determineActiveHU marks the HU values held by
 * regions and material maps, and clampCTScans clamps the regions to a given span. Errors print a
 * coloured message and end the run through haltWithError.
 */
#include "setup/material_setup.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/path_utils.h"
#include "core/phantom_ct.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "formats/mhd_reader.h"
#include "input/file_reading.h"
#include "input/input_location.h"
#include "input/named_files.h"
#include "input/parameter.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"
#include "materials/region_material_access.h"
#include "setup/mat_columns.h"

namespace brix {

namespace {

constexpr int kVerboseMaterials = 4;
constexpr int kVerboseInput = 7;

int importBlocks(ParsedBlock& block) {
  int count = 0;
  // getNamedBlock(name, previous) yields the block after previous, starting from nullptr, until it
  // returns null, so blocks are imported in input order.
  for (ParsedBlock* b = block.getNamedBlock("material", nullptr); b; b = block.getNamedBlock("material", b)) {
    matManager.import(b);
    ++count;
  }
  return count;
}

// The blocks generated from calibration rows, each named by its row and where that stands.
int importRowBlocks() {
  int count = 0;
  for (ParsedBlock* b = matColsBlock.getNamedBlock("material", nullptr); b;
       b = matColsBlock.getNamedBlock("material", b)) {
    // firstLine is the block's 1-based line in matColsBlock's text, which holds one generated line
    // per "mat:" row, so matColsRows[line - 1] is its source row.
    const std::size_t line = static_cast<std::size_t>(b->firstLine);
    if (line >= 1 && line <= matColsRows.size())
      matManager.import(b, matColsRows[line - 1].where, matColsRows[line - 1].text);
    else
      matManager.import(b);
    ++count;
  }
  return count;
}

// ---- directive parsing ----

struct DirectiveSyntax {
  const char* prefix;   // "override:"
  const char* label;    // "override"
  const char* syntax;   // the syntax line of the help
  const char* example;  // the example of the help
};

const DirectiveSyntax kOverride = {"override:", "override", "override: region material inside|outside ROI.mhd",
                                   "override: phantom air outside External.mhd"};
const DirectiveSyntax kReassign = {"reassignHU:", "reassignHU", "reassignHU: region material HUmin HUmax",
                                   "reassignHU: phantom air -1000 -900"};

[[noreturn]] void directiveError(const std::string& line, const std::string& detail) {
  std::cerr << redcolor << "Error in parsing directive " << magentacolor << line << redcolor << "\n"
            << detail << "\n"
            << normalcolor;
  std::cerr.flush();
  haltWithError();
}

[[noreturn]] void syntaxHelp(const std::string& line, const DirectiveSyntax& d) {
  directiveError(line, std::string("Please check input syntax:\n") + d.syntax + "\na correct example is:\n" +
                           d.example);
}

// The words of every directive with this prefix, in input order, after the common checks.
std::vector<std::pair<std::string, std::vector<std::string>>> directiveWords(ParsedBlock& input,
                                                                             const DirectiveSyntax& d) {
  std::vector<std::pair<std::string, std::vector<std::string>>> result;
  // getNamedDirective is given the previous line to find the next one, and an empty result ends
  // the walk.
  for (std::string line = input.getNamedDirective(d.prefix, ""); !line.empty();
       line = input.getNamedDirective(d.prefix, line)) {
    const std::size_t colon = line.find(':');
    // The argument is everything after the first colon; it is split on commas, spaces and tabs, so
    // "phantom, air" and "phantom air" give the same words.
    const std::string argument = line.substr(colon + 1);
    if (Verbose[kVerboseInput] >= 5)
      std::cout << greencolor << d.label << " : " << argument << normalcolor << std::endl;
    if (checkBalancedQuotes(argument) != 0) {
      std::cerr << redcolor << "Unbalanced quotes : " << argument << normalcolor << "\n";
      directiveError(line, "Unbalanced quotes.");
    }
    result.emplace_back(trim(line), strtokens(argument, ", \t"));
  }
  return result;
}

void printRules(const char* title, const std::vector<std::vector<std::string>>& rules) {
  // Rules are listed only at input verbosity 3 or more, and "none" is printed for an empty list.
  if (Verbose[kVerboseInput] < 3) return;
  std::cout << "\n" << title << "\n";
  if (rules.empty()) std::cout << "\tnone\n";
  for (const auto& rule : rules) std::cout << "\t" << join(rule, " ") << "\n";
  std::cout << std::endl;
}

// Material word of a rule: an HU name marks its value in use; any other name must be a material.
// Returns true for an HU name.
bool checkRuleMaterial(const std::string& line, const std::string& word) {
  // HU names resolve to a number and other names give kNoHU; an HU value out of range is reported
  // as a material not found.
  const int hu = getHUfromMatID(word);
  if (hu != kNoHU) {
    if (!isValidHU(hu)) directiveError(line, "material " + word + " not found");
    matManager.huLink(hu).flags |= MaterialManager::kHUInUse;
    return true;
  }
  if (getMaterialIdx(word) < 0) directiveError(line, "material " + word + " not found");
  return false;
}

void ensureHULinks() {
  // huLink indexes HUlinks, so HUlinks must hold kNumHULinks entries before any value is marked.
  if (matManager.HUlinks.size() != static_cast<std::size_t>(MaterialManager::kNumHULinks))
    matManager.HUlinks.resize(MaterialManager::kNumHULinks);
}

}  // namespace

// ---- material blocks ----

void loadMaterials(ParsedBlock& input, const std::string& builtInText) {
  if (Verbose[kVerboseMaterials] > 0) std::cout << "\nLoading materials from main input file" << std::endl;
  // Markers are added only when missing, so repeated loads don't grow the shared
  // ParsedBlock::comments list.
  for (const char* marker : {"#", "%", "/", "//"})
    if (std::find(ParsedBlock::comments.begin(), ParsedBlock::comments.end(), marker) == ParsedBlock::comments.end())
      ParsedBlock::comments.push_back(marker);
  int count = importBlocks(input);
  // For MrHead, both flags default to true only where the input doesn't set them, and the notice
  // appears only when neither was set.
  if (isUsingMrHead) {
    const bool hasInternal = input.paramIsPresent("lUseInternalHU2Mat");
    const bool hasClamping = input.paramIsPresent("lAllowHUClamping");
    if (!hasInternal) lUseInternalHU2Mat = true;
    if (!hasClamping) lAllowHUClamping = true;
    if (!hasInternal && !hasClamping && Verbose[kVerboseMaterials] >= 3)
      std::cout << "MrHead quick'n'dirty setup: setting lUseInternalHU2Mat and lAllowHUClamping to true"
                << std::endl;
  }
  if (lUseInternalHU2Mat && Verbose[kVerboseMaterials] > 0)
    std::cout << "Loading HU materials from built-in table" << std::endl;
  // An empty text leaves out the built-in calibration, so its rows are imported only with
  // lUseInternalHU2Mat.
  importMatColumns(input, lUseInternalHU2Mat ? builtInText : std::string());
  count += importRowBlocks();
  if (Verbose[kVerboseMaterials] > 0) std::cout << "Num of imported materials: " << count << std::endl;
  // Any block still deferred after both imports is listed with its line and content, and the run
  // ends.
  if (!matManager.deferredBlocks.empty()) {
    std::cout << redcolor << "Error: there are still deferred materials to be defined!" << normalcolor << std::endl;
    for (ParsedBlock& b : matManager.deferredBlocks)
      std::cout << "\tmaterial block at input " << b.lineName(b.firstLine) << ": " << trim(b.getContent()) << std::endl;
    haltWithError();
  }
}

// ---- directives ----

void parseOverrideDirectives(ParsedBlock& input, bool& needHU) {
  ensureHULinks();
  // The list is cleared first, so a second parse replaces the rules instead of appending to them.
  matManager.overrideDirectives.clear();
  RegionMaterialAccess& regions = regionMaterialAccess();
  for (const auto& [line, words] : directiveWords(input, kOverride)) {
    // The four words are the region, the material, inside or outside, and the ROI header path; any
    // other count prints the syntax help.
    if (words.size() != 4) syntaxHelp(line, kOverride);
    const int ireg = regions.findRegion(words[0]);
    if (ireg < 0) directiveError(line, "region " + words[0] + " not found");
    // needHU is only ever set here and never cleared, so the caller's initial value stands when no
    // rule names an HU material.
    if (checkRuleMaterial(line, words[1])) needHU = true;
    if (words[2] != "inside" && words[2] != "outside") syntaxHelp(line, kOverride);
    std::string path = words[3];
    if (isRelativePath(path)) path = joinPath(inputDir, path);
    // The ROI file must be a readable file: a missing one keeps its own message below.
    if (unreadableFileReason(path) != "does not exist") {
      const int at = directiveLine(line);
      const std::string request = line + (at > 0 ? " (" + inputLineName(at) + ")" : std::string()) + ", ROI file";
      if (const std::string refusal = namedFileRefusal(request, path); !refusal.empty()) directiveError(line, refusal);
    }
    tag_mhd_header header;
    if (read_mhd_header(path, header) != 0) directiveError(line, "ROI file " + words[3] + " not found");
    const i3d n = regions.voxelCounts(ireg);
    // The ROI must have exactly the region's voxel counts along x, y and z.
    if (header.dims[0] != n.x || header.dims[1] != n.y || header.dims[2] != n.z)
      directiveError(line, "ROI " + words[3] + " dimensions mismatch");
    // The mask is applied voxel by voxel: it must lie where the region's voxels lie.
    if (const std::string why = regions.mapGridRefusal(ireg, path, "override", header); !why.empty())
      directiveError(line, why);
    // The words are stored as written, so the stored path is the relative one, not the joined one.
    matManager.overrideDirectives.push_back(words);
  }
  printRules("override directives:", matManager.overrideDirectives);
}

void parseReassignHUDirectives(ParsedBlock& input) {
  ensureHULinks();
  matManager.reassignHUDirectives.clear();
  for (const auto& [line, words] : directiveWords(input, kReassign)) {
    if (words.size() != 4) syntaxHelp(line, kReassign);
    if (regionMaterialAccess().findRegion(words[0]) < 0) directiveError(line, "region " + words[0] + " not found");
    // The result is ignored: reassignHU never sets needHU, although an HU material is still marked
    // in use.
    checkRuleMaterial(line, words[1]);
    long huMin = 0, huMax = 0;
    if (!isInteger(words[2], &huMin)) directiveError(line, "HUmin value is not correct: " + words[2]);
    if (!isInteger(words[3], &huMax)) directiveError(line, "HUmax value is not correct: " + words[3]);
    // Equal bounds, such as -1000 -1000, are accepted.
    if (huMax < huMin) directiveError(line, "HUmin > HUmax !!!");
    matManager.reassignHUDirectives.push_back(words);
  }
  printRules("reassignHU directives:", matManager.reassignHUDirectives);
}

void parseOverrideDirectives(bool& needHU) { parseOverrideDirectives(gBRIX, needHU); }
void parseReassignHUDirectives() { parseReassignHUDirectives(gBRIX); }

// ---- HU values in use ----

void determineActiveHU(int& lo, int& hi) {
  ensureHULinks();
  // These are sentinels at the ends of the int16 range: with no voxel-map region and no valid map
  // value, lo stays 32767 and hi stays -32768.
  lo = 32767;
  hi = -32768;
  RegionMaterialAccess& regions = regionMaterialAccess();
  auto mark = [](int hu) { matManager.huLink(hu).flags |= MaterialManager::kHUInUse; };
  for (int ireg = 0; ireg < regions.numRegions(); ++ireg) {
    if (!regions.holdsHU(ireg)) continue;
    const int16_t* values = regions.materialIndexes(ireg);
    // A homogeneous region marks its one value but leaves lo and hi unchanged, and a null value
    // array marks nothing.
    if (regions.isHomogeneous(ireg)) {
      if (values) mark(values[0]);
      continue;
    }
    const int64_t n = regions.numValues(ireg);
    // Each voxel is marked and widens the span: voxels of -1000 and 1500 give lo -1000 and hi
    // 1500.
    for (int64_t k = 0; k < n; ++k) {
      mark(values[k]);
      lo = std::min<int>(lo, values[k]);
      hi = std::max<int>(hi, values[k]);
    }
  }
  for (int hu : regions.HUinBOM()) {
    // Invalid HU values named by material maps are skipped entirely.
    if (!isValidHU(hu)) continue;
    mark(hu);
    lo = std::min(lo, hu);
    hi = std::max(hi, hu);
  }
}

void clampCTScans(short lo, short hi) {
  RegionMaterialAccess& regions = regionMaterialAccess();
  for (int ireg = 0; ireg < regions.numRegions(); ++ireg) {
    if (!regions.holdsHU(ireg)) continue;
    int16_t* values = regions.materialIndexes(ireg);
    // A homogeneous region clamps only its single stored value, and none when it holds no values.
    const int64_t n = regions.isHomogeneous(ireg) ? std::min<int64_t>(1, regions.numValues(ireg)) : regions.numValues(ireg);
    int16_t vmin = 0, vmax = 0;
    for (int64_t k = 0; k < n; ++k) {
      // With lo -1000 and hi 3000, a value of -1024 becomes -1000 and 3100 becomes 3000.
      values[k] = std::clamp<int16_t>(values[k], lo, hi);
      // The reported min and max are those of the clamped values; both stay 0 when a region has no
      // values.
      if (k == 0 || values[k] < vmin) vmin = values[k];
      if (k == 0 || values[k] > vmax) vmax = values[k];
    }
    if (Verbose[kVerboseMaterials] >= 4) std::cout << "Min HU " << vmin << "\nMax HU " << vmax << "\n";
    // The copy runs after clamping, so copyImat2CTHU sees the clamped values.
    regions.copyImat2CTHU(ireg);
  }
}

}  // namespace brix
