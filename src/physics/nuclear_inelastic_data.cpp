/*
 * Loads and holds the five proton nuclear parameter tables and the thirteen nuclear event
 * libraries. initInelasticNuclearInteractions reads each table's text through dataManager and
 * checks its shape and values. Once all five are read it prepares them with manipulateTable, which
 * adds a zero row in front and a copy of the last row at 1.1 times its energy behind;
 * getNucParameters and getNucParameter interpolate linearly on these prepared tables.
 * loadEventLibraries then reads each library file whole into a block owned by its slot in
 * eventLibraryPointers, once validateEventLibrary and checkEventLibrarySlot accept it.
 * eventLibraryRecord picks one record by energy and a uniform.
 */
#include "physics/nuclear_inelastic_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/element_symbols.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/verbosity.h"
#include "materials/material_manager.h"

namespace brix {

// Rows of kNucColumns floats: column 0 is the proton energy, 2 the nonelastic cross section [mb],
// 3 and 10 the mean numbers of emitted protons and deuterons, 5 the deuteron energy factor.
float Carbon12[kNucTableCapacity][kNucColumns];
float Nitrogen14[kNucTableCapacity][kNucColumns];
float Oxygen16[kNucTableCapacity][kNucColumns];
float Phosphorus31[kNucTableCapacity][kNucColumns];
float Calcium40[kNucTableCapacity][kNucColumns];
// Each count is set to its file's rows before a read, then raised by one in preparation. For
// carbon the 37 file rows sit in rows 1 to 37 between zero row 0 and added row 38, and nEneCarb12
// is 38.
int nEneCarb12 = 37;
int nEneN14 = 45;
int nEneO16 = 36;
int nEneP31 = 45;
int nEneCA40 = 45;

// One slot per library name, null while none is loaded, otherwise a new[] block holding the whole
// file and freed with delete[] on the next load.
char* eventLibraryPointers[kNumEventLibraries] = {};

// This slot order is shared with kEventLibraryTargetUID and kSlotNuclei: six proton libraries,
// then seven carbon-12 libraries.
const char* const kEventLibraryNames[kNumEventLibraries] = {
    "libEvents_p_C12.dat",   "libEvents_p_N14.dat",   "libEvents_p_O16.dat",   "libEvents_p_P31.dat",
    "libEvents_p_S32.dat",   "libEvents_p_Ca40.dat",  "libEvents_C12_H1.dat",  "libEvents_C12_C12.dat",
    "libEvents_C12_N14.dat", "libEvents_C12_O16.dat", "libEvents_C12_P31.dat", "libEvents_C12_S32.dat",
    "libEvents_C12_Ca40.dat"};
const int kEventLibraryTargetUID[kNumEventLibraries] = {7706, 7707, 7708, 7715, 7716, 7720, 7701,
                                                        7706, 7707, 7708, 7715, 7716, 7720};

namespace {

constexpr int kPhysics = 0;
constexpr uint64_t kHeaderBytes = sizeof(myLibHeader);

// Ties each table to its text entry, its row counter, the file's row count, the mass number
// nearestNucTable compares and the UID getNucParametersForTarget matches.
struct NucTableRef {
  const char* entry;
  float (*table)[kNucColumns];
  int* count;
  int rows;  // rows in the file: the count is set back to it before every read (the preparation adds one)
  float A;   // mass number of the target nuclide
  int uid;
};

bool nucTablesRead = false;  // the five tables hold the repository's rows, prepared

NucTableRef nucTables[kNucTableCount] = {{"data/nuc/C12.txt", Carbon12, &nEneCarb12, 37, 12, 7706},
                                         {"data/nuc/N14.txt", Nitrogen14, &nEneN14, 45, 14, 7707},
                                         {"data/nuc/O16.txt", Oxygen16, &nEneO16, 36, 16, 7708},
                                         {"data/nuc/P31.txt", Phosphorus31, &nEneP31, 45, 31, 7715},
                                         {"data/nuc/CA40.txt", Calcium40, &nEneCA40, 45, 40, 7720}};

}  // namespace

bool readNucTable(const std::string& text, float (*table)[kNucColumns], int count, const std::string& what,
                  std::string& error) {
  // The count must be at least two rows under capacity, since preparation adds a row in front and
  // one behind: 37 file rows need 39.
  if (count < 1 || count > kNucTableCapacity - 2) {
    error = "nuclear table '" + what + "': " + std::to_string(count) + " rows do not fit the table";
    return false;
  }
  if (text.empty()) {
    error = "nuclear table '" + what + "' is missing or empty";
    return false;
  }
  // One row of kNucColumns numbers a line (blank lines passed over): a row cut short or with a number more
  // would shift every value after it into the next column.
  std::istringstream lines(text);
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(count) * kNucColumns);
  std::string line;
  int lineNo = 0, rows = 0;
  while (std::getline(lines, line)) {
    ++lineNo;
    std::istringstream in(line);
    std::string word;
    int n = 0;
    while (in >> word) {
      ++n;
      std::istringstream number(word);
      float v = 0;
      char rest = 0;
      // A word passes only if all of it is a number: "1.5e3" passes, while "12,5" and "3mb" fail
      // because the second read finds a character left.
      if (!(number >> v) || (number >> rest)) {
        error = "nuclear table '" + what + "' holds a non-number: line " + std::to_string(lineNo) + ", value " +
                std::to_string(n) + " (\"" + word + "\")";
        return false;
      }
      // Numbers past the row width are counted but not stored; the row is rejected just below.
      if (n <= kNucColumns) values.push_back(v);
    }
    // Whitespace-only lines are neither rows nor errors, and lineNo still advances so messages
    // name the file's own line.
    if (n == 0) continue;
    ++rows;
    if (n != kNucColumns || rows > count) {
      const std::string numbers = std::to_string(n) + (n == 1 ? " number" : " numbers");
      error = "nuclear table '" + what + "', line " + std::to_string(lineNo) + ": " +
              (rows > count ? "a row more than the table's " + std::to_string(count)
                            : "a row of " + numbers + " where its rows hold " + std::to_string(kNucColumns));
      return false;
    }
  }
  if (rows < count) {
    error = "nuclear table '" + what + "' is short: " + std::to_string(rows) + " rows of " +
            std::to_string(count);
    return false;
  }
  // Here values holds exactly count rows. The table is written only after every check passes, so a
  // rejected file leaves its earlier contents.
  if (!checkNucTableValues(values.data(), count, what, error)) return false;
  std::memcpy(table, values.data(), values.size() * sizeof(float));
  return true;
}

// Checks rows in order and reports only the first fault, with 1-based row and column and, where
// known, the column's meaning.
bool checkNucTableValues(const float* values, int count, const std::string& what, std::string& error) {
  auto fail = [&](int row, int column, const std::string& why) {
    const char* names[kNucColumns] = {"proton energy [MeV]",
                                      nullptr,
                                      "nonelastic cross section [mb]",
                                      "mean number of emitted protons",
                                      nullptr,
                                      "deuteron energy factor",
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      "mean number of emitted deuterons"};
    std::ostringstream s;
    s << "nuclear table '" << what << "', row " << row + 1 << ", column " << column + 1;
    if (names[column] != nullptr) s << " (" << names[column] << ")";
    s << " = " << values[row * kNucColumns + column] << " " << why;
    error = s.str();
    return false;
  };
  for (int r = 0; r < count; ++r) {
    const float* v = values + r * kNucColumns;
    for (int c = 0; c < kNucColumns; ++c)
      if (!std::isfinite(v[c])) return fail(r, c, "is not a finite number");
    if (!(v[0] > 0)) return fail(r, 0, "is not above 0");
    // v[-kNucColumns] is the previous row's energy. Strictly rising energies keep every divisor in
    // bracket nonzero, including the added zero row and the 1.1 times copy.
    if (r > 0 && !(v[0] > v[-kNucColumns])) return fail(r, 0, "does not increase from the row before");
    if (v[2] < 0) return fail(r, 2, "is negative: a cross section is 0 or more");
    if (v[2] > kMaxNucCrossSection)
      return fail(r, 2,
                  "lies above " + std::to_string(static_cast<int>(kMaxNucCrossSection)) +
                      " mb, several times the geometric cross section of the heaviest nucleus");
    for (int c : {3, 10})
      if (v[c] < 0 || v[c] > kMaxEmittedNucleons)
        return fail(r, c,
                    "lies outside 0 to " + std::to_string(static_cast<int>(kMaxEmittedNucleons)) +
                        ", the nucleons of the heaviest target with a table and its projectile");
    // Each further deuteron's energy is drawn until it fits the energy left, scaled by this factor to the
    // power of its index: above 1 (or not a number) no draw may ever fit and the event would never end.
    if (v[5] < 0 || v[5] > 1) return fail(r, 5, "lies outside 0 to 1");
  }
  return true;
}

// Shifts rows 0 to n - 1 up from the top down, so no row is overwritten before it is copied. It
// then zeroes row 0 and copies the old last row to n + 1 at 1.1 times its energy. Parameters thus
// rise linearly from zero up to the first tabulated energy and hold the last row's values above
// the top. The table needs room for n + 2 rows, which readNucTable's count check ensures.
void manipulateTable(float (*table)[kNucColumns], int& n) {
  for (int i = n; i >= 1; --i) std::memcpy(table[i], table[i - 1], sizeof(float) * kNucColumns);
  for (int c = 0; c < kNucColumns; ++c) table[0][c] = 0.0f;
  std::memcpy(table[n + 1], table[n], sizeof(float) * kNucColumns);
  table[n + 1][0] = static_cast<float>(static_cast<double>(table[n + 1][0]) * 1.1);
  n = n + 1;
}

namespace {
// Finds i0, the row below the first row from 1 whose energy exceeds T, and T's fraction f between
// rows i0 and i0 + 1. Here n is the prepared count, so the last segment is n - 1 to n. With
// energies 0, 10, 20, 30: T = 15 gives i0 = 1, f = 0.5; T = 20 gives i0 = 2, f = 0; T = 40 stays
// on the last segment with f = 2.
inline void bracket(float (*table)[kNucColumns], int n, float T, int& i0, float& f) {
  const int m = n - 1 > 0 ? n - 1 : 0;
  i0 = m;
  for (int k = 1; k <= m; ++k)
    if (table[k][0] > T) {
      i0 = k - 1;
      break;
    }
  f = (T - table[i0][0]) / (table[i0 + 1][0] - table[i0][0]);
}
}  // namespace

// Interpolates every column at once, like getNucParameter does for one; both need a prepared table
// and its prepared count.
void getNucParameters(float (*table)[kNucColumns], int n, float T, float* out) {
  int i0;
  float f;
  bracket(table, n, T, i0, f);
  for (int c = 0; c < kNucColumns; ++c) out[c] = table[i0][c] + f * (table[i0 + 1][c] - table[i0][c]);
}

float getNucParameter(float (*table)[kNucColumns], int n, float T, int col) {
  int i0;
  float f;
  bracket(table, n, T, i0, f);
  return table[i0][col] + f * (table[i0 + 1][col] - table[i0][col]);
}

// On a tie the earlier, lighter table stays. A = 35.5 gets phosphorus-31 rather than calcium-40,
// and A = 27 also gets phosphorus-31 (distance 4 against 11 for oxygen).
int nearestNucTable(float A) {
  int best = 0;
  for (int k = 1; k < 5; ++k)
    if (std::fabs(A - nucTables[k].A) < std::fabs(A - nucTables[best].A)) best = k;
  return best;
}

// Hydrogen gets all parameters zero and a tabulated element its own table. Any other element takes
// the nearest mass number's rows unchanged, while protonXsec instead scales carbon's cross section
// by (A/12)^(2/3).
void getNucParametersForTarget(int UID, float T, float* out) {
  if (UID == 7701) {
    for (int c = 0; c < kNucColumns; ++c) out[c] = 0.0f;
    return;
  }
  for (const NucTableRef& t : nucTables)
    if (t.uid == UID) {
      getNucParameters(t.table, *t.count, T, out);
      return;
    }
  // No table of its own: the nearest mass number's (the parameters would otherwise be undefined).
  const NucTableRef& t = nucTables[nearestNucTable(matManager.getElement(UID).A)];
  getNucParameters(t.table, *t.count, T, out);
}

int initInelasticNuclearInteractions() {
  // Cleared first, so after a disabled or failed initialisation nucTableRowsAsRead returns null.
  nucTablesRead = false;
  if (!lTracking_nuc_inel) {
    if (Verbose[kPhysics] > 0)
      std::cout << magentacolor << "\tnuclear inelastic interactions are disabled" << normalcolor << std::endl;
    // When disabled, neither tables nor event libraries are loaded, and the return is still 0.
    return 0;
  }
  // The tables may be read again (an embedded engine initialised a second time): each read starts from
  // the file's row count, not from the count its last preparation left.
  for (const NucTableRef& t : nucTables) {
    *t.count = t.rows;
    std::string error;
    const std::string what =
        dataManager.path.empty() ? std::string(t.entry) : std::string(t.entry) + " in " + dataManager.path;
    // The first faulty table returns 1 before any table is prepared and before the libraries are
    // loaded.
    if (!readNucTable(dataManager.getTextFile(t.entry), t.table, *t.count, what, error)) {
      std::cerr << redcolor << "Error: " << error << normalcolor << std::endl;
      return 1;
    }
  }
  // Prepared only once all five have been read, each exactly once per successful call.
  for (NucTableRef& t : nucTables) manipulateTable(t.table, *t.count);
  nucTablesRead = true;
  // A missing library only leaves its slot null, while a faulty one ends the run inside loadLib.
  loadEventLibraries();
  return 0;
}

// Returns null and nrows 0 before a successful initialisation or for k outside 0 to kNucTableCount
// - 1.
const float* nucTableRowsAsRead(int k, int& nrows) {
  nrows = 0;
  if (!nucTablesRead || k < 0 || k >= kNucTableCount) return nullptr;
  // Prepared: row 0 is the added zero row and the count the index of the added last row.
  nrows = *nucTables[k].count - 1;
  return nucTables[k].table[1];
}

// ---- event libraries ----

namespace {
// A number as messages write it (six significant digits, as a stream does).
std::string numberText(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}
}  // namespace

// A library is a header, then nbin x neventbin records of eventSize bytes, ordered by energy bin
// and then by event within the bin. Each record is an event header followed by fragment records.
// Fields are copied out with memcpy, which needs no alignment of the byte block, and the first
// failing check sets error and returns false.
bool validateEventLibrary(const char* data, uint64_t size, const std::string& what, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = "event library '" + what + "': " + why;
    return false;
  };
  if (size < kHeaderBytes) return fail("shorter (" + std::to_string(size) + " bytes) than its 36-byte header");
  myLibHeader h;
  std::memcpy(&h, data, sizeof h);
  if (h.nbin <= 0 || h.neventbin <= 0)
    return fail("nbin " + std::to_string(h.nbin) + " and neventbin " + std::to_string(h.neventbin) +
                " must be positive");
  if (h.eventSize < static_cast<int32_t>(sizeof(myLibEventHeader)))
    return fail("eventSize " + std::to_string(h.eventSize) + " is below the 12-byte event header");
  if (!(h.Ekmax > 0) || !std::isfinite(h.Ekmax) || !(h.Ekmin >= 0) || !(h.Ekmin <= h.Ekmax))
    return fail("energy range Ekmin " + std::to_string(h.Ekmin) + ", Ekmax " + std::to_string(h.Ekmax) +
                " is not 0 <= Ekmin <= Ekmax, Ekmax > 0");
  // The sampling divides the energy by the bin width: a width that rounds to zero would make every bin
  // index infinite.
  if (!(h.Ekmax / static_cast<float>(h.nbin) > 0))
    return fail("energy bins of width Ekmax / nbin = " + std::to_string(h.Ekmax) + " / " + std::to_string(h.nbin) +
                " round to zero");
  // Compared by division: nbin x neventbin x eventSize can pass 2^64 and wrap onto the file's size.
  const uint64_t events = static_cast<uint64_t>(h.nbin) * static_cast<uint64_t>(h.neventbin);  // < 2^62
  const uint64_t payload = size - kHeaderBytes;
  const uint64_t eventSize = static_cast<uint64_t>(h.eventSize);
  // For nbin 2, neventbin 3 and eventSize 40 the file must hold the header plus exactly 240 bytes.
  // The remainder test rejects a payload that would match only after rounding down.
  if (payload % eventSize != 0 || payload / eventSize != events)
    return fail("file size " + std::to_string(size) + " and expected size 36 + nbin x neventbin x eventSize = 36 + " +
                std::to_string(h.nbin) + " x " + std::to_string(h.neventbin) + " x " + std::to_string(h.eventSize) +
                " do not match");
  // This is how many fragment records fit after the event header, which bounds each event's nfrag.
  const uint64_t maxFrags = (static_cast<uint64_t>(h.eventSize) - sizeof(myLibEventHeader)) / sizeof(myLibFrag);
  auto nucleus = [](int32_t Z, int32_t A) {
    return Z >= 1 && A >= Z && A <= kMaxMassNumber && Z <= kMaxCharge;
  };
  if (!nucleus(h.projZ, h.projA) || !nucleus(h.targZ, h.targA))
    return fail("the header's projectile (Z, A) = (" + std::to_string(h.projZ) + ", " +
                std::to_string(h.projA) + ") or target (Z, A) = (" + std::to_string(h.targZ) + ", " +
                std::to_string(h.targA) + ") is no nucleus (1 <= Z <= A, Z <= " + std::to_string(kMaxCharge) +
                ", A <= " + std::to_string(kMaxMassNumber) + ")");
  // A fragment may exceed the library's top projectile energy by at most the energy a reaction can
  // release.
  const double maxEk = static_cast<double>(h.Ekmax) + kMaxReactionEnergyRelease;
  for (uint64_t e = 0; e < events; ++e) {
    const char* rec = data + kHeaderBytes + e * static_cast<uint64_t>(h.eventSize);
    myLibEventHeader eh;
    std::memcpy(&eh, rec, sizeof eh);
    // The place of a fault is named only when there is one: a library holds a million fragments.
    auto event = [&] {
      return "event " + std::to_string(e) + " (bin " + std::to_string(e / h.neventbin) + ", event " +
             std::to_string(e % h.neventbin) + ")";
    };
    if (eh.nfrag < 0 || static_cast<uint64_t>(eh.nfrag) > maxFrags)
      return fail(event() + " declares " + std::to_string(eh.nfrag) + " fragments, more than its " +
                  std::to_string(h.eventSize) + "-byte record holds");
    for (int j = 0; j < eh.nfrag; ++j) {
      myLibFrag f;
      std::memcpy(&f, rec + sizeof eh + j * sizeof(myLibFrag), sizeof f);
      auto where = [&] {
        std::ostringstream w;
        w << event() << ", fragment " << j + 1 << " (Z " << f.Z << ", A " << f.A << ", Ek " << f.Ek
          << " MeV, direction (" << f.Cx << ", " << f.Cy << ", " << f.Cz << ")): ";
        return w.str();
      };
      if (!std::isfinite(f.Ek) || !std::isfinite(f.Cx) || !std::isfinite(f.Cy) || !std::isfinite(f.Cz))
        return fail(where() + "a value is not a finite number");
      // Empty records are skipped only after the finiteness check, so they too must hold finite
      // numbers.
      if (f.Z == 0 && f.A == 0) continue;  // an empty record: skipped by the sampling
      if (!(f.Z >= 0 && f.A >= 1 && f.Z <= f.A))
        return fail(where() + "no particle has this charge and mass number (0 <= Z <= A, A >= 1)");
      // The bound is the pair's combined charge and nucleons: a proton on carbon-12 allows at most
      // Z 7 and A 13.
      if (f.Z > h.projZ + h.targZ || f.A > h.projA + h.targA)
        return fail(where() + "more charge or nucleons than projectile and target hold together (Z " +
                    std::to_string(h.projZ + h.targZ) + ", A " + std::to_string(h.projA + h.targA) + ")");
      if (!(f.Ek >= 0) || f.Ek > maxEk)
        return fail(where() + "the kinetic energy lies outside 0 to " + numberText(maxEk) +
                    " MeV, the library's highest projectile energy and the energy a reaction can release");
      const double length = std::sqrt(static_cast<double>(f.Cx) * f.Cx + static_cast<double>(f.Cy) * f.Cy +
                                      static_cast<double>(f.Cz) * f.Cz);
      if (!(length >= kMinFragmentDirectionLength && length <= kMaxFragmentDirectionLength))
        return fail(where() + "the direction cosines make a vector of length " + numberText(length) +
                    ", which no direction has (they are normalised from " +
                    numberText(kMinFragmentDirectionLength) + " to " +
                    numberText(kMaxFragmentDirectionLength) + ")");
    }
  }
  return true;
}

namespace {
// Projectile and target (Z, A) of each slot, in the order of kEventLibraryNames.
struct SlotNuclei {
  int projZ, projA, targZ, targA;
};
// Must follow kEventLibraryNames entry by entry: eventLibrarySlotNuclei finds a name's index there
// and reads the nuclei here by that index.
constexpr SlotNuclei kSlotNuclei[kNumEventLibraries] = {
    {1, 1, 6, 12},   {1, 1, 7, 14},   {1, 1, 8, 16},  {1, 1, 15, 31}, {1, 1, 16, 32},
    {1, 1, 20, 40},  {6, 12, 1, 1},   {6, 12, 6, 12}, {6, 12, 7, 14}, {6, 12, 8, 16},
    {6, 12, 15, 31}, {6, 12, 16, 32}, {6, 12, 20, 40}};

// "p" for the proton, else the element symbol and the mass number ("C12"); "(Z 200, A 1)" for what is no
// element.
std::string nucleusName(int Z, int A) {
  if (Z == 1 && A == 1) return "p";
  if (Z >= 1 && Z <= static_cast<int>(ShortElementNames::Z_names.size()))
    return ShortElementNames::Z_names[static_cast<std::size_t>(Z - 1)] + std::to_string(A);
  return "(Z " + std::to_string(Z) + ", A " + std::to_string(A) + ")";
}
}  // namespace

// Only the thirteen known names have expected nuclei. Any other name returns false, and
// checkEventLibrarySlot then accepts the file as it is.
bool eventLibrarySlotNuclei(const std::string& name, int& projZ, int& projA, int& targZ, int& targA) {
  for (int s = 0; s < kNumEventLibraries; ++s)
    if (name == kEventLibraryNames[s]) {
      projZ = kSlotNuclei[s].projZ, projA = kSlotNuclei[s].projA;
      targZ = kSlotNuclei[s].targZ, targA = kSlotNuclei[s].targA;
      return true;
    }
  return false;
}

// Runs after validateEventLibrary, which has made sure the header bytes exist.
bool checkEventLibrarySlot(const char* data, const std::string& name, const std::string& what,
                           std::string& error) {
  int pZ, pA, tZ, tA;
  if (!eventLibrarySlotNuclei(name, pZ, pA, tZ, tA)) return true;
  myLibHeader h;
  std::memcpy(&h, data, sizeof h);
  if (h.projZ == pZ && h.projA == pA && h.targZ == tZ && h.targA == tA) return true;
  const std::string slot = nucleusName(pZ, pA) + " on " + nucleusName(tZ, tA);
  error = "event library '" + what + "' holds events of " + nucleusName(h.projZ, h.projA) + " on " +
          nucleusName(h.targZ, h.targA) + " (its header: projectile Z " + std::to_string(h.projZ) + ", A " +
          std::to_string(h.projA) + "; target Z " + std::to_string(h.targZ) + ", A " +
          std::to_string(h.targA) + "), but " + name + " is the library of " + slot + ": the reactions of " +
          slot + " would be given another reaction's fragments. Put the library of " + slot +
          " under this name, or remove the file (the reactions then go without a library).";
  return false;
}

// Bins start at energy 0, not Ekmin: bin = T / (Ekmax / nbin), and T = Ekmax is put in the last
// bin. For Ekmax 250 MeV, nbin 50, neventbin 1000, T = 12.3 MeV and u = 0.5, the width is 5, so
// bin 2, event 500, record 2500 after the header. Outside Ekmin to Ekmax it returns null.
const char* eventLibraryRecord(const char* library, double T, float u) {
  myLibHeader h;
  std::memcpy(&h, library, sizeof h);
  if (T < h.Ekmin || T > h.Ekmax) return nullptr;
  const float width = h.Ekmax / static_cast<float>(h.nbin);
  int b = static_cast<int>(T / static_cast<double>(width));
  if (b > h.nbin - 1) b = h.nbin - 1;
  int k = static_cast<int>(static_cast<float>(h.neventbin) * u);
  if (k > h.neventbin - 1) k = h.neventbin - 1;  // a uniform of exactly 1
  return library + kHeaderBytes +
         (static_cast<uint64_t>(b) * static_cast<uint64_t>(h.neventbin) + static_cast<uint64_t>(k)) *
             static_cast<uint64_t>(h.eventSize);
}

// Looks under data/nuc of the working directory, then under brixdir; with neither, the slot is
// left as it is. The whole file goes into one block, checked by validateEventLibrary and against
// its slot's nuclei before it replaces the slot's block. A read or check failure ends the run, and
// after loading up to ten events are printed.
void loadLib(std::string name, char** slot) {
  std::string path = joinPath("data", "nuc", name);
  std::ifstream in(path, std::ios::binary);
  if (!in && !brixdir.empty()) {
    path = joinPath(brixdir, "data", "nuc", name);
    in.open(path, std::ios::binary);
  }
  if (!in) return;  // no library: the events fall back
  std::cout << "Loading events from library: " << name << "\n";
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  if (end < 0) {
    std::cout << "Error: cannot read whole content from file " << path << std::endl;
    endProcess(kExitError, true);
  }
  const uint64_t size = static_cast<uint64_t>(end);
  // This is an early size check from the header alone; headers with a non-positive field pass here
  // and are rejected by validateEventLibrary.
  if (size >= kHeaderBytes) {
    myLibHeader h;
    in.read(reinterpret_cast<char*>(&h), sizeof h);
    in.seekg(0, std::ios::beg);
    std::cout << "\tprojZ projA " << h.projZ << " " << h.projA << "\n"
              << "\ttargZ targA " << h.targZ << " " << h.targA << "\n"
              << "\tEkmin,Ekmax " << h.Ekmin << " " << h.Ekmax << "\n"
              << "\tnbin " << h.nbin << "\n"
              << "\tneventbin " << h.neventbin << "\n"
              << "\teventSize " << h.eventSize << "\n";
    const uint64_t expected = static_cast<uint64_t>(static_cast<int64_t>(h.nbin) * h.neventbin) *
                                  static_cast<uint64_t>(static_cast<int64_t>(h.eventSize)) + kHeaderBytes;
    if (h.nbin > 0 && h.neventbin > 0 && h.eventSize > 0 && size != expected) {
      std::cout << "Error: file size and expected size do not match for file " << path << std::endl;
      endProcess(kExitError, true);
    }
  }
  // An empty file still gets a one-byte block and reads zero bytes; validation then rejects it as
  // shorter than the header.
  std::unique_ptr<char[]> block(new char[size > 0 ? size : 1]);
  if (!in.read(block.get(), static_cast<std::streamsize>(size))) {
    std::cout << "Error: cannot read whole content from file " << path << std::endl;
    endProcess(kExitError, true);
  }
  std::string error;
  if (!validateEventLibrary(block.get(), size, path, error) ||
      !checkEventLibrarySlot(block.get(), name, path, error)) {
    std::cout << redcolor << "Error: " << error << normalcolor << std::endl;
    endProcess(kExitError, true);
  }
  // Frees whatever the slot held and hands it this block, which the slot owns from here on.
  delete[] *slot;
  *slot = block.release();
  myLibHeader h;
  std::memcpy(&h, *slot, sizeof h);
  const int64_t total = static_cast<int64_t>(h.nbin) * h.neventbin;
  // Through std::cout like every other line of the loader, so that an embedding program's sinks take it.
  char line[128];
  // Prints the file's first ten events, or fewer when it holds fewer.
  for (int j = 0; j < 10 && j < total; ++j) {
    const char* rec = *slot + kHeaderBytes + static_cast<uint64_t>(j) * static_cast<uint64_t>(h.eventSize);
    myLibEventHeader eh;
    std::memcpy(&eh, rec, sizeof eh);
    std::snprintf(line, sizeof line, "[%02d] Ek = %f ; nfrag = %d ; Q = %f\n", j, eh.projEk, eh.nfrag, eh.Qvalue);
    std::cout << line;
    for (int k = 0; k < eh.nfrag; ++k) {
      myLibFrag f;
      std::memcpy(&f, rec + sizeof eh + k * sizeof(myLibFrag), sizeof f);
      std::snprintf(line, sizeof line, "\t %d : %d %d %f\n", k + 1, f.A, f.Z, f.Ek);
      std::cout << line;
    }
  }
  std::cout.flush();
}

int loadEventLibraries() {
  // Loaded afresh: a library of an earlier load (an embedded engine initialised again, from another
  // installation) is not kept where this load finds none.
  for (char*& slot : eventLibraryPointers) {
    delete[] slot;
    slot = nullptr;
  }
  // Each name loads into the slot of its own index. The return is always 0: missing files are
  // allowed, and faulty ones end the run in loadLib.
  for (int s = 0; s < kNumEventLibraries; ++s) loadLib(kEventLibraryNames[s], &eventLibraryPointers[s]);
  return 0;
}

// Returns the array itself, indexed like kEventLibraryNames; a null slot means no library for that
// pair.
char** getEventLibraryPointers() { return eventLibraryPointers; }

}  // namespace brix
