// Data of the nuclear inelastic package: the proton nuclear parameter tables (one per target element) and
// the fragmentation event libraries.
//
// Parameter tables: "data/nuc/C12.txt", "N14.txt", "O16.txt", "P31.txt", "CA40.txt" of the data repository
// (tools/nucdata: evaluated nonelastic cross sections and the emission-model parameters). Each row holds
// 11 floats: 0 proton kinetic energy [MeV], 1 (unused), 2 nonelastic cross section [mb], 3 mean number of
// emitted protons, 4 (unused), 5 deuteron energy factor, 6-9 (unused), 10 mean number of emitted deuterons.
// After preparation a table of n rows holds n + 2: row 0 all zero (energy 0), the n rows read, and a last
// row repeating the last one at 1.1 times its energy; the count becomes n + 1. Lookups interpolate linearly
// in energy: rising from zero below the first energy, flat above the last.
//
// Event libraries "libEvents_<proj>_<target>.dat": binary, little-endian, a 36-byte header (projA, projZ,
// targA, targZ, Ekmin, Ekmax, nbin, neventbin, eventSize) and nbin x neventbin fixed-size event records
// (12-byte event header projEk, Qvalue, nfrag; then nfrag 24-byte fragments Z, A, Ek, Cx, Cy, Cz). They
// are looked for under "data/nuc" of the working directory, then of the installation directory BRIXDIR;
// every header and every event is checked against the file size and the declared counts at load.
//
// Everything is filled once at set-up on the main thread and read without locks afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace brix {

inline constexpr int kNucTableCapacity = 100;  //!< rows of a parameter table
inline constexpr int kNucColumns = 11;         //!< values per row
inline constexpr int kNumEventLibraries = 13;  //!< library slots
inline constexpr int kNucTableCount = 5;       //!< parameter tables: C12, N14, O16, P31, CA40

extern float Carbon12[kNucTableCapacity][kNucColumns];
extern float Nitrogen14[kNucTableCapacity][kNucColumns];
extern float Oxygen16[kNucTableCapacity][kNucColumns];
extern float Phosphorus31[kNucTableCapacity][kNucColumns];
extern float Calcium40[kNucTableCapacity][kNucColumns];
extern int nEneCarb12;  //!< rows in the file (37), the last row index after preparation (38)
extern int nEneN14;     //!< 45, then 46
extern int nEneO16;     //!< 36, then 37
extern int nEneP31;     //!< 45, then 46
extern int nEneCA40;    //!< 45, then 46

//! Library blocks (whole files, header included), null where no library was found. Slots 0-5: protons on
//! C12, N14, O16, P31, S32, Ca40; 6-12: carbon-12 on H1, C12, N14, O16, P31, S32, Ca40.
extern char* eventLibraryPointers[kNumEventLibraries];
extern const char* const kEventLibraryNames[kNumEventLibraries];  //!< file names by slot
extern const int kEventLibraryTargetUID[kNumEventLibraries];      //!< target element UID by slot

#pragma pack(push, 1)
struct myLibHeader {
  int32_t projA, projZ, targA, targZ;
  float Ekmin, Ekmax;  //!< accepted projectile kinetic energies (total) [MeV]
  int32_t nbin, neventbin, eventSize;
};
struct myLibEventHeader {
  float projEk;   //!< projectile kinetic energy of the event [MeV]
  float Qvalue;   //!< [MeV]
  int32_t nfrag;  //!< fragment records that follow
};
struct myLibFrag {
  int32_t Z, A;
  float Ek;          //!< kinetic energy [MeV]
  float Cx, Cy, Cz;  //!< direction in the projectile frame (z along the projectile)
};
#pragma pack(pop)
static_assert(sizeof(myLibHeader) == 36 && sizeof(myLibEventHeader) == 12 && sizeof(myLibFrag) == 24);

//! Loads the five parameter tables from the data repository, prepares them and loads the event
//! libraries. 0 when ready or switched off; 1 when a table is missing, short or holds a non-number (the
//! entry is named on the error stream). A text may end right after its last number.
int initInelasticNuclearInteractions();

//! The rows of parameter table k (0 C12, 1 N14, 2 O16, 3 P31, 4 CA40) as read from the data repository,
//! without the rows the preparation adds: nrows rows of kNucColumns values. Null with nrows 0 while the tables
//! are not read (nuclear inelastic interactions off, or a read that failed) and for k outside 0 to 4. The GPU
//! engine uploads these rows, so that both engines read the installation's numbers.
const float* nucTableRowsAsRead(int k, int& nrows);

//! Fills a table from its text (count rows of 11 numbers, one row a line, blank lines passed over) whose
//! values pass checkNucTableValues; false with the reason, naming `what` and the line (a row of another
//! width, a row too many or too few), and the table unchanged otherwise.
bool readNucTable(const std::string& text, float (*table)[kNucColumns], int count, const std::string& what,
                  std::string& error);
//! Largest nonelastic cross section a table may give [mb]: the geometric cross section of the heaviest nuclei
//! is below 2000 mb.
inline constexpr float kMaxNucCrossSection = 10000;
//! Largest mean number of emitted protons or deuterons: the nucleons of calcium-40, the heaviest target with
//! a table, and the projectile.
inline constexpr float kMaxEmittedNucleons = 41;
//! Checks count rows of a table as read: every value finite; energies above 0 and increasing; cross sections
//! from 0 to kMaxNucCrossSection; mean emitted numbers from 0 to kMaxEmittedNucleons; the deuteron energy
//! factor from 0 to 1. False with the reason (naming `what`, the row, the column and the value).
bool checkNucTableValues(const float* values, int count, const std::string& what, std::string& error);
//! Prepares a table in place (leading zero row, trailing row at 1.1 times the last energy); n += 1.
void manipulateTable(float (*table)[kNucColumns], int& n);
//! The 11 columns of a prepared table (prepared count n) interpolated at T [MeV].
void getNucParameters(float (*table)[kNucColumns], int n, float T, float* out);
//! One column of the same interpolation.
float getNucParameter(float (*table)[kNucColumns], int n, float T, int col);
//! The parameters of a target element: zeros for hydrogen; the element's own table for C, N, O, P, Ca;
//! for any other element the table of the nearest mass number (S -> P31, Na -> O16, Fe -> Ca40).
void getNucParametersForTarget(int UID, float T, float* out);
//! The table used for a target of mass number A that has none of its own (nearest of 12, 14, 16, 31, 40).
int nearestNucTable(float A);

//! Loads the 13 libraries in slot order. Returns 0.
int loadEventLibraries();
//! Loads one library into *slot: "data/nuc/<name>" under the working directory, else under BRIXDIR. A
//! missing file leaves the slot unchanged, silently; a file whose header, size or events disagree, or whose
//! header names other nuclei than the slot's, ends the run (status 1) naming the file and the fault.
void loadLib(std::string name, char** slot);
//! Heaviest nucleus an event library may name (charge and mass number).
inline constexpr int kMaxCharge = 118;
inline constexpr int kMaxMassNumber = 300;
//! Energy a nuclear reaction can release on top of the projectile's kinetic energy [MeV]: the Q-values of
//! reactions of light nuclei stay below about 25 MeV.
inline constexpr double kMaxReactionEnergyRelease = 50;
//! Lengths of a fragment's direction-cosine vector that the sampling normalises: 1 to rounding in a library,
//! and far from the lengths whose squares leave single precision.
inline constexpr double kMinFragmentDirectionLength = 1e-3;
inline constexpr double kMaxFragmentDirectionLength = 1e3;
//! Checks a library image: the header against the file size and counts; projectile and target nuclei that
//! exist; every event's fragment count; every fragment finite, a particle (or the empty record (0, 0)) of
//! no more charge and nucleons than projectile and target hold, of kinetic energy 0 to Ekmax +
//! kMaxReactionEnergyRelease, with a direction the sampling can normalise. False with the reason (naming
//! `what`, the event and the fragment) in error.
bool validateEventLibrary(const char* data, uint64_t size, const std::string& what, std::string& error);
//! The projectile and target of the library slot a file name fills (the names of kEventLibraryNames), as
//! (Z, A) pairs; false for a name that is no slot's.
bool eventLibrarySlotNuclei(const std::string& name, int& projZ, int& projA, int& targZ, int& targA);
//! Checks that a library image's header names the projectile and target of the slot its file name fills (a
//! carbon-target library in the oxygen slot would give oxygen's events carbon's fragments). True for a
//! name that is no slot's; false with the reason (naming `what`, the slot's nuclei and the header's) in
//! error.
bool checkEventLibrarySlot(const char* data, const std::string& name, const std::string& what,
                           std::string& error);
//! The event record of a checked library image for a projectile of kinetic energy T [MeV]: the bin of T on
//! the library's energy axis (nbin equal bins from 0 to Ekmax), and in it the event at u * neventbin for a
//! uniform deviate u in [0, 1] (u = 1 takes the last event). Null when T lies outside [Ekmin, Ekmax].
const char* eventLibraryRecord(const char* library, double T, float u);
//! The address of the 13 slots.
char** getEventLibraryPointers();

}  // namespace brix
