// A treatment field: the region in which the pencil beams of one beam direction start, plus the field's
// own members. The field's frame, extent and pivot are those of its region part; the region importer
// builds both the region and this record from a "field" block.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/region.h"

namespace brix {

class Filter;  // a beam-line filter (geometry/filter.h)

struct Field : Region {
  int32_t numericID = -1;             //!< the integer given as the field's ID; -1 when the ID is a name
  float exitWindowPlane = 0;          //!< distance from O to the box face ahead along f, (1 - pivot.z)*L.z [cm]
  std::vector<Filter*> filterObjects;    //!< filters attached to the field (not owned, shared by copies)
  std::vector<std::string> filterNames;  //!< filter names given by the key "filters", in input order

  Field() = default;
  explicit Field(const Region& r) : Region(r) {}

  //! Reads the field-level keys of one definition line ("filters = [a,b]"); echoes the line and each
  //! ";" item. A bad value is reported and ends the run. Returns 0.
  int load(const std::string& line);
  int load(const char* line) { return load(std::string(line)); }
  //! The field's definition line: "field: " ID, origin, front and up axes, then " ;" and the attached
  //! filters' names when there are any.
  void save(std::string& out) const;
  //! Prints the field: ID, name, frame (two significant digits) and filters.
  void info(std::ostream& os) const;
};

}  // namespace brix
