// One activation cross-section table: the production cross section [mb] of one product isotope from one
// target element against the kinetic energy [MeV] of the incident proton.
//
// The text forms and their checks are those of physics/cross_section_table.h. A malformed table raises
// CSFormatException, the one exception class of the program: the activation package reports it, naming the
// table, the line and the value, and stops the set-up.
//
// Resampling (GenerateLinearLUT): linear interpolation on a uniform grid; 0 below the first table energy,
// the last cross section at and above the last table energy.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "physics/cross_section_table.h"

namespace brix {

class CrossSectionLoader {
 public:
  CrossSectionLoader() = default;
  //! Reads the file at path (an unreadable file gives an empty text: "Unknown format for CS file").
  explicit CrossSectionLoader(const std::string& path);
  //! Reads the table from the stream; path is only recorded.
  CrossSectionLoader(const std::string& path, std::istringstream& text);

  //! Parses and checks a table; lGood on success. A stream already failed: std::runtime_error
  //! "Error opening <path>"; a malformed table: CSFormatException.
  void load(const std::string& path, std::istream& text);
  bool good() const { return lGood; }
  std::string GetFileName() const { return fileName; }

  //! The table on n uniform energies from Emin to Emax [MeV]. Needs a good table (else runtime_error);
  //! a grid reaching outside the table needs extrapolation allowed (else runtime_error), and is then
  //! filled with 0 below and the last cross section above the table (warning at activation verbosity 3).
  std::vector<float> GenerateLinearLUT(int n, float Emin, float Emax, bool extrapolationAllowed) const;
  //! E_j = (j * (Emax - Emin)) / (n - 1) + Emin in single precision, j = 0 .. n-1.
  static std::vector<float> UniformEnergyGrid(int n, float Emin, float Emax);

  bool lGood = false;                //!< a table was read and passed every check
  std::string fileName;              //!< path or repository name the table was read under
  std::vector<float> energies;       //!< [MeV], one per point
  std::vector<float> crossSections;  //!< [mb], one per point
  int endLine = 0;                   //!< the line that ended a two-column table before the text's end, else 0
  int ignoredRowLine = 0;            //!< the first line after endLine that reads as a row, else 0
};

}  // namespace brix
