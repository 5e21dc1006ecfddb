// The text forms of an activation cross-section table: the production cross section [mb] of one product
// isotope from one target element against the kinetic energy [MeV] of the incident proton. The engine's
// activation package and the generator of the built-in tables (tools/nucdata) read and resample a table
// with these functions, so a generated table is checked exactly as a run will read it. Nothing here
// depends on the rest of the engine.
//
// Two text forms, told apart by the token count of the first line (blanks, tabs and a trailing carriage
// return separate tokens):
//   two tokens   "E sigma" per line, first line included, tokens after the second not read; reading
//                stops at the first line with fewer than two tokens (an empty line; a line of one number
//                is a row cut short and refused); energies rise strictly;
//   three tokens "N Emin Emax", then one cross section per line (first token); reading stops at the first
//                line without a token; point i lies at (Emax - Emin) * i / (N - 1) + Emin.
// Every value must be a finite number of single precision; the first line's tokens are read whole, later
// lines only need to begin with their numbers.
#pragma once

#include <exception>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace brix {

//! A rejected activation cross-section table; what() is the reason only, fileName names the table, line and
//! value the place of the fault (0 and empty for the table as a whole).
class CSFormatException : public std::exception {
 public:
  CSFormatException(std::string msg, std::string file, int at = 0, std::string text = "")
      : message(std::move(msg)), fileName(std::move(file)), line(at), value(std::move(text)) {}
  ~CSFormatException() override = default;
  const char* what() const noexcept override { return message.c_str(); }

  std::string message;   //!< reason, one of the fixed texts of the reader
  std::string fileName;  //!< path or repository name of the table
  int line = 0;          //!< 1-based line of the faulty value; 0: the table as a whole
  std::string value;     //!< the faulty value as written (or read)
};

//! Largest production cross section a table may give [mb]: the reaction cross section of the heaviest nuclei
//! is below 2000 mb, and a product's share of it smaller still.
inline constexpr float kMaxActivationCrossSection = 10000;

//! The points of a table, energies [MeV] and cross sections [mb] one to one.
struct CrossSectionPoints {
  std::vector<float> energies;
  std::vector<float> crossSections;
  int endLine = 0;         //!< two-column form: the line that ended the table before the text's end, else 0
  int ignoredRowLine = 0;  //!< the first line after endLine that reads as a row (two numbers), else 0
};

//! Reads and checks a table from the stream; name only labels the error. A malformed table throws
//! CSFormatException with one of the reasons "Encountered non numerical value", "Unknown format for CS
//! file", "CS file needs more than 2 points", "Energies must be ordered", "For LUT format first value must
//! be an integer", "Emax must be greater than Emin", "Inconsistent number of points in file", a row cut
//! short to one number (two-column form) or with more than one (uniform grid), "Energies must be
//! positive", "Cross sections must be positive", "Cross sections must be at most 10000 mb", "No
//! non-zero cross sections found"; a fault of one value carries its line and the value.
CrossSectionPoints readCrossSectionTable(std::istream& text, const std::string& name);

//! E_j = (j * (Emax - Emin)) / (n - 1) + Emin in single precision, j = 0 .. n-1.
std::vector<float> uniformEnergyGrid(int n, float Emin, float Emax);

//! The table on uniformEnergyGrid(n, Emin, Emax): 0 below the first table energy, the last cross section
//! at and above the last table energy, linear in between. Needs the points of a table that
//! readCrossSectionTable accepted.
std::vector<float> resampleCrossSectionTable(const std::vector<float>& energies,
                                             const std::vector<float>& crossSections, int n, float Emin,
                                             float Emax);

}  // namespace brix
