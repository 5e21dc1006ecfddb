// The ionization-detail package: per voxel, the proton track length together with track-length-weighted
// values of quantities that a user's database tabulates against proton kinetic energy (for example
// ionization-cluster statistics), optionally with the contributions of delta electrons sampled along the
// step. One global instance, ionizationDetailManager; import runs once at set-up, Score on every proton
// step of a region scoring ionization detail (no lock: it reads fixed tables and writes the caller's
// vector).
//
// Tables, fixed after import:
//   IDLUT        nrows x Ncol floats: E_i [MeV], then each selected quantity per cm of track at E_i;
//   IDLUT_delta  nrows x Ncol_delta floats: e_i [MeV], each selected quantity for one delta electron of
//                energy e_i, and last the track length [cm] that electron adds.
// Rows lie on a log grid: row(E) = trunc(fLog2IdxLUT * ln(E / EminLUT)), no interpolation. Only the first
// and last rows set the grid. Energies outside a table's range are clamped to its first or last row.
//
// Database file: "nrows ncols", a line of ncols column names (column 0 is the proton energy), then nrows
// rows of ncols numbers (empty and "#" lines may stand between them). The delta file "BRIXID_delta.db" in
// the same directory: two header lines, then nrows rows of ncols + 1 numbers (the extra last column is the
// delta electron's track length).
#pragma once

#include <string>
#include <vector>

namespace brix {

class ParsedBlock;
struct Step;

class IonizationDetailManager {
 public:
  IonizationDetailManager();

  //! Reads the block and both tables; every failure ends the run (status 1). Returns 0.
  int import(ParsedBlock* block);
  //! Contribution of one proton step (energies at A and B of the step; trackLength [cm]; spRatio the
  //! restricted over unrestricted stopping power at the step's mean energy) into out[0 .. nQuantities]:
  //! out[0] the track length, out[j] quantity j times track length. A step outside the table's energy
  //! range leaves out untouched. Delta electrons draw from the step's random stream.
  void Score(Step& step, float trackLength, float spRatio, std::vector<float>& out) const;
  //! "TL" for 0, the selected quantity for 1 .. nQuantities, "unknown" beyond.
  std::string getComponentName(int i) const;
  //! Class of an energy on the ceiling-class grid (not filled by any run path).
  int getCeilingClass(unsigned char particle, double E) const;

  //! Row of IDLUT at E, clamped to the table.
  int row(float E) const;
  //! Row of IDLUT_delta at e, clamped to the table.
  int rowDelta(float e) const;

  bool lActive = false;             //!< import accepted the block
  std::vector<float> IDLUT;         //!< nrows x Ncol, row-major
  std::vector<float> IDLUT_delta;   //!< nrows x Ncol_delta, row-major
  int nrows = 0;
  int Ncol = 0;                     //!< nQuantities + 1
  int Ncol_delta = 0;               //!< nQuantities + 2
  float EminLUT = 0, EmaxLUT = 0, fLog2IdxLUT = 0;                    //!< grid of IDLUT [MeV], rows per e-fold
  float EminLUT_delta = 0, EmaxLUT_delta = 0, fLog2IdxLUT_delta = 0;  //!< grid of IDLUT_delta
  std::vector<std::string> componentNames;  //!< "E", then the selected quantities
  int nQuantities = 0;
  std::vector<float> ceilingClassTable;
  int nCeilingClasses = 0;
  float ceilingClassEmin = 0, ceilingClassFLog2Idx = 0;
  int mode = 2;                              //!< 1: quantities at the step's upper energy; 2: sub-step average
  std::vector<std::string> tlWeightedNames;  //!< "f1" .. "f20": always written per track length
  bool lWriteTL = false;            //!< also write the track-length map "ID_TL"
  bool lWriteTLWeightedIp = false;  //!< write every quantity per track length
  bool lDeltarayOnTheFly = false;   //!< add delta-electron contributions
  bool debug = false;               //!< Score prints its intermediate values
};

extern IonizationDetailManager ionizationDetailManager;

//! Numeric table reader: skips skipLines lines, then reads rows of whitespace-separated numbers (empty
//! and "#" lines skipped). Any fault is reported on standard error and gives an empty table. With
//! lineNumbers, the 1-based line of each row is stored there.
std::vector<std::vector<double>> loadtxt(const std::string& path, int skipLines,
                                         std::vector<int>* lineNumbers = nullptr);
//! The first fault of a database's rows as loadtxt read them (lines: their line numbers; names: the column
//! names of the database's header; delta: the delta-electron table, whose extra last column is a track
//! length): energies (column 0) finite, above 0 and rising strictly, the axis the rows are looked up on;
//! every value finite in single precision, in which the tables are kept; a track length not negative. The
//! message names the file, the line, the column and the value; empty when the rows are fine.
std::string ionizationTableProblem(const std::vector<std::vector<double>>& rows,
                                   const std::vector<int>& lines, const std::string& path,
                                   const std::vector<std::string>& names, bool delta);
//! True when the whole token reads as one double.
bool checkIfItIsNumeric(const std::string& token);

//! Set-up step of the package (defined with the run's set-up, setup/scoring_package_setup.cpp): imports
//! the "ionizationDetail" block (or an empty one) when some region scores ionization detail, else consumes
//! the blocks silently. A second block while requested ends the run.
void initIonizationDetail();

}  // namespace brix
