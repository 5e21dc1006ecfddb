// A beam-line filter attached to a treatment field. The filter models extend this record; the field
// only needs the filter's name for its definition line and its report.
#pragma once

#include <string>

namespace brix {

class Filter {
 public:
  virtual ~Filter() = default;
  std::string name;  //!< the name the input gives the filter
};

}  // namespace brix
