// Beam-line filters: elements of the beam line that act on one particle as it passes them. A filter is
// configured once from a parameter string (load) and then applied to particles one at a time (apply);
// apply touches only the particle it is given, so it may run on several threads at once.
//
// A treatment field (geometry/field.h) keeps the names of its filters, so the interface sits with the
// geometry; the filter models are in beam/beamline_filters.h. No run path constructs a filter yet.
#pragma once

#include <string>

namespace brix {

struct Ray;

class Filter {
 public:
  virtual ~Filter() = default;
  //! Reads the model's parameters from a whitespace-separated string and prints a description. A value
  //! that cannot be read, or an unsupported version, is an error stop (status 1).
  virtual void load(const char* parameters) = 0;
  //! Acts on the particle at (x, y) [cm] in the element's plane.
  virtual void apply(double x, double y, Ray& ray) = 0;

  std::string name = "nofilter";  //!< the name the input gives the filter
  int distanceReference = 0;      //!< 0: distance from the beam source; 1: from the isocentre
  float distance = 0;             //!< position of the element along the beam axis [cm]
  float WET = 0;                  //!< water-equivalent thickness of the element [cm]
};

}  // namespace brix
