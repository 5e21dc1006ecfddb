/*
 * Reads a text file of particles, with columns and units chosen by the user, into a list of Rays,
 * then prints a report of what was read. parseDefinition must run first. It maps each internal
 * column (ID, x, y, z, then T and two cosines or px, py, pz, then an optional UID) to its place
 * among the user's columns, fixes a unit factor for each, and builds the table from user ID to
 * particle. loadRasterFile_txt uses those to turn each kept line into a Ray and to count imported
 * and discarded particles per association. info prints the settings, the particles and a summary
 * per particle from those counts. Any parsing or reading problem stops the run through
 * definitionError or fileError.
 */
#include "beam/raster_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/units_manager.h"
#include "input/definition_list.h"
#include "input/file_reading.h"
#include "input/input_location.h"
#include "input/named_files.h"
#include "input/parameter_conflicts.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "materials/particle_table.h"

namespace brix {

namespace {

// Two given cosines whose squares add up to a little more than 1 from rounding in the file's digits
// (0.6 and 0.8 written out) still leave a third cosine of 0; beyond this the line is no direction.
constexpr double kCosineSquareSlack = 1e-6;

// The error stop of the definition: the red header, the case's lines, the normal colour, status 1.
[[noreturn]] void definitionError(const std::string& lines) {
  // Flushing standard output first keeps the messages already printed ahead of the error text when
  // both streams share one terminal.
  std::cout.flush();
  std::cerr << redcolor << "Error in parsing rasterInput definition\n" << lines << normalcolor << "\n";
  std::cerr.flush();
  haltWithError();
}

// The error stop of the file reading.
[[noreturn]] void fileError(const std::string& lines) {
  std::cout.flush();
  std::cerr << redcolor << "Error in reading raster file for input\n" << lines << normalcolor << "\n";
  std::cerr.flush();
  haltWithError();
}

// Builds the line reference of a file error from the reason, the line's number in the file and the
// raw line, e.g. "ID must be an integer in line no. 7 : " followed by the line itself.
std::string lineRef(const char* what, int n, const std::string& line) {
  return std::string(what) + " in line no. " + std::to_string(n) + " : \n" + line;
}

}  // namespace

// Where the default passed is the member itself, a parameter missing from the definition keeps the
// member's current value; file, numSkipNonEmpty, discardUnknown and PID have fixed defaults
// instead.
void RasterInput::parseDefinition(const std::string& definition) {
  DefinitionList defs = strtokens(definition, ";");
  getParam_Unique(defs, "file", file, std::string());
  if (file.empty()) definitionError("input raster filename is missing: \n" + definition);
  getParam_Unique(defs, "columns", columns, columns);
  getParam_Unique(defs, "units", units, units);
  getParam_Unique(defs, "comments", comments, comments);
  getParam_Unique(defs, "numSkipNonEmpty", numSkipNonEmpty, 0);
  getParam_Unique(defs, "discardUnknown", discardUnknown, false);
  getParam_Unique(defs, "importOnly", importOnly, importOnly);
  // Each user column needs its own unit string, because the unit of user column k is read later as
  // units[k].
  if (columns.size() != units.size())
    definitionError("number of columns and number of units do not match: \ncolumns = " + join(columns, ", ") +
                    "\nunits   = " + join(units, ", "));

  // The internal order starts with ID, x, y, z, so in loadRasterFile_txt value indices 0 to 3 are
  // always these and the energy data begins at index 4.
  internalColumns = strtokens("ID x y z", " \t");
  internalUnits_ = strtokens("# cm cm cm", " \t");
  trim(columns);
  trim(units);
  // Mixing energy or cosine columns with momentum columns is refused before the mode is chosen.
  if (detectConflictingSymbols(columns, "T cx cy cz", "px py pz")) definitionError(definition);
  auto has = [this](const std::string& c) { return findInList(c, columns); };
  // Without a T column the momentum mode applies and all three components are required, so the
  // list must reach 4 + 3 = 7 entries.
  if (!has("T")) {
    for (const char* c : {"px", "py", "pz"})
      if (has(c)) {
        internalColumns.push_back(c);
        internalUnits_.push_back("MeV/c");
      }
    if (internalColumns.size() < 7)
      definitionError("p input mode: the three components of momentum [px,py,pz] are needed\n" + definition);
  } else {
    internalColumns.push_back("T");
    internalUnits_.push_back("MeV");
    for (const char* c : {"cx", "cy", "cz"})
      if (has(c)) {
        internalColumns.push_back(c);
        internalUnits_.push_back("#");
      }
    // In T mode the list holds 4 + 1 + the number of cosines found: 8 means all three, below 7
    // means fewer than two, and the count in the message is the size minus 5.
    if (internalColumns.size() == 8)
      definitionError("T input mode: kinetic energy T and only two cosines are needed\ninstead I found three "
                      "cosines\n" + definition);
    // Each line needs two cosines after T to make a direction.
    if (internalColumns.size() < 7)
      definitionError("T input mode: kinetic energy T and two of the cosines [cx,cy,cz] are needed\ninstead I "
                      "found " + std::to_string(internalColumns.size() - 5) + "\n" + definition);
  }
  // UID, when present, is always appended last, which lets the reader take its token from
  // columnIndex.back().
  if (has("UID")) {
    internalColumns.push_back("UID");
    internalUnits_.push_back("#");
  }

  // columnIndex[i] is the user column of internal column i; any internal column the user did not
  // list, ID, x, y and z included, ends the parse.
  columnIndex.assign(internalColumns.size(), -1);
  unitFactor.assign(internalColumns.size(), 1.0);
  for (std::size_t i = 0; i < internalColumns.size(); ++i) {
    const auto it = std::find(columns.begin(), columns.end(), internalColumns[i]);
    if (it == columns.end())
      definitionError("Error: mandatory parameter not found: " + internalColumns[i] + "\n" + definition);
    columnIndex[i] = static_cast<int>(it - columns.begin());
  }
  // Each value is later multiplied by unitFactor[i] to carry it from the user unit into the
  // internal one. conv returns 0 on success, 1 or 2 for an unknown user or internal unit, and
  // anything else for units that do not convert. The cases without break rely on definitionError
  // never returning.
  for (std::size_t i = 0; i < internalColumns.size(); ++i) {
    const std::string& user = units[static_cast<std::size_t>(columnIndex[i])];
    const std::string& internal = internalUnits_[i];
    double f = 1.0;
    switch (unitsManager.conv(user, internal, f)) {
      case 0:
        unitFactor[i] = f;
        break;
      case 1:
        definitionError("User unit not found!\n" + user + "\n" + definition);
      case 2:
        definitionError("Internal unit not found!\n" + internal + "\n" + definition);
      default:
        definitionError("User and internal units are not compatible!\n" + user + " <=> " + internal +
                        "\nCheck user unit for column no. " + std::to_string(columnIndex[i] + 1) +
                        "\nuser units = " + join(units, ", ") + "\n" + definition);
    }
  }

  // Each PID entry has the form "userID:particleName"; the two vectors stay the same length, with
  // entry k pairing userPID[k] with particlePDG[k].
  std::vector<std::string> pids;
  getParam_Unique(defs, "PID", pids, std::vector<std::string>());
  if (pids.empty()) definitionError("list of PID to particle associations is missing: \n" + definition);
  userPID.clear();
  particlePDG.clear();
  for (std::size_t k = 0; k < pids.size(); ++k) {
    const std::string no = "PID association no. " + std::to_string(k + 1);
    const std::vector<std::string> parts = strtokens_each_sep(trim(pids[k]), ":");
    if (parts.size() != 2) definitionError(no + " is not correct: please check syntax\n" + definition);
    long id = 0;
    if (!isInteger(trim(parts[0]), &id))
      definitionError(no + " is not correct: first parameter must be an integer\n" + definition);
    const std::string name = trim(parts[1]);
    const int pdg = particleManager.name2ID(name);
    // A name2ID result of 0 marks a name the particle table does not know.
    if (pdg == 0) definitionError("Unknown particle or wrong name: " + name + "\n" + definition);
    userPID.push_back(static_cast<int>(id));
    particlePDG.push_back(pdg);
  }
}

void RasterInput::loadRasterFile_txt() {
  // The raster file must be a readable file: named with the line of the raster input that gives it.
  int line = 0;
  // The line used for the file-name check is that of the first rasterInput section: the line == 0
  // test stops later sections from overwriting it, and 0 remains when there is none.
  for (const auto& sec : gBRIX.sections)
    if (line == 0 && sec->block && sec->block->name == "rasterInput") line = sec->firstLine;
  // A non-empty refusal from namedFileRefusal stops the reading before getLinesFromFile is called.
  if (const std::string refusal = namedFileRefusal(keyRequestName("rasterInput file", file, line), file);
      !refusal.empty())
    fileError("could not open input file: " + file + "\n" + refusal);
  std::vector<std::string> raw;
  if (getLinesFromFile(file, raw, false, 0, {}) != 0) fileError("could not open input file: " + file);
  // Lines keep their number in the file, as an editor counts them; blank, comment and skipped lines go.
  std::vector<std::pair<int, std::string>> lines;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    bool comment = false;
    // A line counts as a comment when it begins with any of the comment prefixes; kept lines carry
    // i + 1, their 1-based number in the file, for error messages.
    for (const std::string& c : comments) comment = comment || raw[i].compare(0, c.size(), c) == 0;
    if (!emptyline(raw[i]) && !comment) lines.emplace_back(static_cast<int>(i + 1), raw[i]);
  }
  // The skip count is clamped to 0..lines.size(), so a negative numSkipNonEmpty skips nothing and
  // a count larger than the file empties the list.
  const std::size_t skip = std::min(lines.size(), static_cast<std::size_t>(std::max(0, numSkipNonEmpty)));
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skip));

  // Results and counters are reset before reading, and the per-association counters get one slot
  // per PID entry.
  particles.clear();
  numImported = numDiscarded = 0;
  importedEnergy.assign(userPID.size(), 0.0);
  importedCount.assign(userPID.size(), 0);
  const bool pMode = !findInList("T", internalColumns);
  const bool hasUID = findInList("UID", internalColumns);

  for (std::size_t iline = 0; iline < lines.size(); ++iline) {
    const auto& [n, line] = lines[iline];
    const std::vector<std::string> tok = strtokens(line, " \t");
    // The token count, split on spaces and tabs, must match the declared columns exactly.
    if (tok.size() != columns.size())
      fileError("columns = " + join(columns, ", ") + "\n" + lineRef("wrong number of columns", n, line));
    // The ID token gets its own integer check, because value[0] is read as a general number and
    // then cut to int, so 2.5 would otherwise become 2.
    if (!isInteger(tok[static_cast<std::size_t>(columnIndex[0])]))
      fileError(lineRef("ID must be an integer", n, line));
    std::vector<double> value(internalColumns.size(), 0.0);
    for (std::size_t i = 0; i < internalColumns.size(); ++i) {
      double v = 0;
      if (!isNumeric(tok[static_cast<std::size_t>(columnIndex[i])], &v))
        fileError(lineRef("wrong numeric format", n, line));
      // After this loop the values sit in internal order and units: 0 is ID, 1 to 3 are the
      // position in cm, and 4 to 6 are energy and cosines or momentum.
      value[i] = v * unitFactor[i];
    }

    Ray r = blankRay();
    r.randState = 0;
    r.generation = 1;
    const int id = static_cast<int>(value[0]);
    // A user ID listed twice under PID matches only its first association.
    const auto assoc = std::find(userPID.begin(), userPID.end(), id);
    // An unknown ID is counted as discarded and skipped when discardUnknown is set; otherwise the
    // whole reading stops.
    if (assoc == userPID.end()) {
      if (discardUnknown) {
        ++numDiscarded;
        continue;
      }
      fileError(lineRef("ID is not in the list of user ID", n, line) + "\n" + magentacolor +
                "use flag discardUnknown if you don't want to import all particles");
    }
    const std::size_t a = static_cast<std::size_t>(assoc - userPID.begin());
    r.iray = particleManager.ID2idx(particlePDG[a]);
    // importOnly filters by user ID after the association check, so an ID outside the PID list
    // fails there first unless discardUnknown is set; lines filtered here also count as discarded.
    if (!importOnly.empty() && std::find(importOnly.begin(), importOnly.end(), id) == importOnly.end()) {
      ++numDiscarded;
      continue;
    }
    r.x = vec3dRT(float(value[1]), float(value[2]), float(value[3]));
    if (pMode) {
      const vec3dRT p{static_cast<float>(value[4]), static_cast<float>(value[5]), static_cast<float>(value[6])};
      const float pabs = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      const double m = PData[r.iray].m;
      // Kinetic energy comes from the momentum magnitude and the particle's mass as T = sqrt(p^2 +
      // m^2) - m, with square and root taken in double; e.g. p = 3 and m = 4 give 5 - 4 = 1.
      r.T = static_cast<float>(std::sqrt(double(pabs) * pabs + m * m) - m);
      // Zero momentum keeps the zero vector as the direction rather than dividing by zero.
      r.v = pabs > 0 ? vec3dRT(p.x / pabs, p.y / pabs, p.z / pabs) : p;
    } else {
      r.T = value[4];
      const double ca = value[5], cb = value[6];
      const double rest = 1.0 - ca * ca - cb * cb;
      // A third cosine needs 1 - a^2 - b^2 >= 0; beyond rounding the line names no direction.
      if (std::fabs(ca) > 1 || std::fabs(cb) > 1 || rest < -kCosineSquareSlack)
        fileError(lineRef("cosines out of range", n, line));
      // Clamping at 0 turns a slightly negative rest, left by rounding, into a third cosine of 0.
      const double c = std::sqrt(std::max(0.0, rest));
      const std::string& first = internalColumns[5];
      const std::string& second = internalColumns[6];
      // The cosines arrive in cx, cy, cz order from parseDefinition, so the first given is cx or
      // cy and the computed cosine fills the missing axis: cx = 0.6 and cz = 0.8 give v = (0.6, 0,
      // 0.8).
      if (first == "cx" && second == "cy")
        r.v = vec3dRT(float(ca), float(cb), float(c));
      else if (first == "cx")  // cx and cz
        r.v = vec3dRT(float(ca), float(c), float(cb));
      else  // cy and cz
        r.v = vec3dRT(float(c), float(ca), float(cb));
    }
    // Without a UID column the UID is the 1-based position among the lines left after skipping, so
    // discarded lines still use up a number.
    if (hasUID) {
      long uid = 0;
      if (!isInteger(tok[static_cast<std::size_t>(columnIndex.back())], &uid))
        fileError(lineRef("primary UID must be an integer", n, line));
      r.UID = uid;
    } else {
      r.UID = static_cast<int64_t>(iline + 1);
    }
    particles.push_back(r);
    ++numImported;
    ++importedCount[a];
    importedEnergy[a] += r.T;
  }
}

std::ostream& RasterInput::info() {
  std::ostream& out = std::cout;
  char buf[256];
  out << "RasterInput:\n\tinput file: " << file << "\n\tfile format : text\n";
  if (!comments.empty()) out << "\tcomments : " << join(comments, " ") << "\n";
  if (numSkipNonEmpty > 0) out << "\tnum of non-empty lines to be skipped : " << numSkipNonEmpty << "\n";
  out << "\n\tinput columns : " << join(columns, ", ") << "\n\tinput units   : " << join(units, ", ") << "\n\n";
  std::snprintf(buf, sizeof buf, "\t%6s |%6s |%s\n", "userID", "brixID", "particle name");
  out << buf << "\t=============================\n";
  for (std::size_t k = 0; k < userPID.size(); ++k) {
    std::snprintf(buf, sizeof buf, "\t%6d |%6d | %s\n", userPID[k], particlePDG[k],
                  particleManager.ID2name(particlePDG[k]).c_str());
    out << buf;
  }
  out << "\n";
  if (discardUnknown) out << "\tunknown PID : discarded\n";
  if (!importOnly.empty()) out << "\timport only PID = " << join(importOnly, ", ") << "\n";
  out << "\nNum of primary particles loaded from raster file: " << particles.size() << "\n\n";
  out << "   UID , brixID ,     x        y        z    ,    T    ,   cx        cy        cz    \n"
      << std::string(85, '_') << "\n";
  const std::size_t n = particles.size();
  for (std::size_t i = 0; i < n; ++i) {
    // With more than 20 particles only the first 10 and the last 10 are printed, with "..."
    // written once at i == 10; e.g. 25 particles print indices 0 to 9 and 15 to 24.
    if (n > 20 && i >= 10 && i < n - 10) {
      if (i == 10) out << "    ...\n";
      continue;
    }
    const Ray& r = particles[i];
    std::snprintf(buf, sizeof buf, "%11lld ,  %4d  , %8.3f %8.3f %8.3f , %7.3f , %9.2e %9.2e %9.2e\n",
                  static_cast<long long>(r.UID), PData[r.iray].ID, r.x.x, r.x.y, r.x.z, r.T, r.v.x, r.v.y, r.v.z);
    out << buf;
  }
  out << "\n\n";
  const std::string rule = "+----------------------------------------------------------------------------------+";
  double totalEnergy = 0;
  for (double e : importedEnergy) totalEnergy += e;
  out << rule << "\n|                      Summary report on raster file parsing                       |\n"
      << rule << "\n|      particles     | userID | brixID |     no. imported    |     tot. energy     |\n"
      << "|                    |        |        |       #    |    %   |     MeV    |    %   |\n";
  for (std::size_t k = 0; k < userPID.size(); ++k) {
    // The empty() guards keep info usable before loadRasterFile_txt has sized the counters, and
    // the percentages fall back to 0 when there is nothing to divide by.
    const double count = importedCount.empty() ? 0 : importedCount[k];
    const double energy = importedEnergy.empty() ? 0 : importedEnergy[k];
    std::snprintf(buf, sizeof buf, "| %-18s | %6d | %6d | %10g | %6.2f | %10g | %6.2f |\n",
                  particleManager.ID2name(particlePDG[k]).c_str(), userPID[k], particlePDG[k], count,
                  numImported > 0 ? count * 100 / numImported : 0.0, energy,
                  totalEnergy > 0 ? energy * 100 / totalEnergy : 0.0);
    out << rule << "\n" << buf;
  }
  out << rule << "\n\nTotal number of imported particles: " << numImported
      << "\nTotal kinetic energy of imported particles: " << totalEnergy << " MeV\nNum of discarded particles: "
      << numDiscarded << "\n\n";
  return out;
}

// Runs the three steps in order, since loading needs the column map, unit factors and PID table
// from parseDefinition. After the report it prints that this build cannot track a raster of
// particles and calls haltWithError whatever was read.
void RasterInput::init(const std::string& definition) {
  parseDefinition(definition);
  loadRasterFile_txt();
  info();
  std::cout.flush();
  std::cerr << redcolor << "rasterInput: " << numImported << " particles were read from " << file
            << ", but this build cannot start the transport from a raster of particles: nothing would be "
               "tracked from it.\nDefine the beams with pb/pbmaster blocks (or a field and its pbmaster for a "
               "spot grid) and remove the rasterInput definition."
            << normalcolor << "\n";
  std::cerr.flush();
  haltWithError();
}

void initRasterInput(const std::string& definition) {
  // lDefined is set before parsing begins.
  rasterInput.lDefined = true;
  rasterInput.init(definition);
}

}  // namespace brix
