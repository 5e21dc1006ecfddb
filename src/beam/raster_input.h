// A raster input: individual primary particles listed in a text file, one per line, in columns and units
// of the user's choice, described by one "rasterInput" definition of the input:
//
//   rasterInput = file = spots.txt; columns = [ID,x,y,z,T,cx,cy]; units = [#,mm,mm,mm,MeV,#,#];
//                 PID = [1:proton, 2:alpha]; comments = [#]; numSkipNonEmpty = 1; discardUnknown = t
//
// Two input modes, chosen by the presence of a column "T": T mode (kinetic energy and two direction
// cosines; the third cosine is the positive root) and p mode (the three momentum components). The user's
// IDs are mapped to particles by the PID associations; lines of unknown IDs are an error or, with
// discardUnknown, counted and skipped; importOnly keeps only the listed IDs.
//
// This build reads, checks and reports a raster, but the transport cannot start from it: nothing turns
// the particles into batches of primaries. init therefore ends the run with a clear message after the
// report, rather than letting a run go on that would track nothing from the raster.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "records/ray.h"

namespace brix {

class RasterInput {
 public:
  std::string file;                          //!< path of the raster file, used as given
  std::vector<int> userPID;                  //!< user particle IDs of the PID associations
  std::vector<int> particlePDG;              //!< PDG code of each association (parallel to userPID)
  std::vector<std::string> internalColumns;  //!< the quantities carried, in internal order
  std::vector<std::string> columns;          //!< names of the file's columns, in file order
  std::vector<std::string> units;            //!< unit of each file column
  std::vector<std::string> comments;         //!< prefixes of comment lines
  int numSkipNonEmpty = 0;                   //!< leading non-empty lines to skip
  bool discardUnknown = false;               //!< lines of unassociated IDs are discarded, not an error
  std::vector<int> importOnly;               //!< when not empty, only these user IDs are imported
  std::vector<int> columnIndex;              //!< per internal column, its position in columns
  std::vector<double> unitFactor;            //!< per internal column, user unit -> internal unit
  std::vector<Ray> particles;                //!< the imported particles, in file order
  bool lDefined = false;                     //!< the input defines a raster input
  int numImported = 0;                       //!< imported particles
  std::vector<double> importedEnergy;        //!< per association: summed kinetic energy [MeV]
  std::vector<int> importedCount;            //!< per association: imported particles
  int numDiscarded = 0;                      //!< lines counted as discarded

  //! Parses the definition, loads the file and prints the report; then ends the run (status 1), as this
  //! build cannot start the transport from a raster. Every error in the definition or the file halts.
  void init(const std::string& definition);
  //! The definition's part of init: fills the members from the keys. Errors halt.
  void parseDefinition(const std::string& definition);
  //! Reads the file into particles and fills the counters. Errors halt, naming the line.
  void loadRasterFile_txt();
  //! The report on standard output.
  std::ostream& info();

 private:
  std::vector<std::string> internalUnits_;  // parallel to internalColumns
};

extern RasterInput rasterInput;  //!< the run's raster input

//! The set-up's hand-over of the one "rasterInput" definition: marks brix::rasterInput defined and runs
//! its init (which ends the run, see above).
void initRasterInput(const std::string& definition);

}  // namespace brix
