/*
 * Field reads its filter list from a ';'-separated input line and echoes each item, writes itself
 * back as a "field:" text line, and prints a report. Any parameter error halts the run.
 */
#include "geometry/field.h"

#include <cstdio>
#include <iostream>

#include "geometry/filter.h"

#include "core/colors.h"
#include "core/fatal_error.h"
#include "input/definition_list.h"
#include "input/string_tools.h"

namespace brix {

int Field::load(const std::string& line) {
  std::cout << "input line: " << line << "\n";
  std::vector<std::string> items = strtokens(line, ";");
  for (std::size_t j = 0; j < items.size(); ++j) std::cout << "param[" << j << "] >|" << items[j] << "|<\n";
  std::vector<std::string> names;
  // The current filterNames are the default; they are replaced only when parsing succeeds.
  const int status = getParam_Unique(items, "filters", names, filterNames);
  if (status != 0) {
    std::cerr << redcolor << "Error in definition of field with ID = " << ID << ": \n" << line << "\n"
              << normalcolor << std::flush;
    haltWithError();
  }
  filterNames = names;
  return 0;
}

void Field::save(std::string& out) const {
  char buf[512];
  // The line holds the origin, front and up axes but not left, and it is cut short at 511
  // characters.
  std::snprintf(buf, sizeof buf, "%s %g %g %g %g %g %g %g %g %g", ID.c_str(), bbox.frame.O.x, bbox.frame.O.y, bbox.frame.O.z,
                bbox.frame.f.x, bbox.frame.f.y, bbox.frame.f.z, bbox.frame.u.x, bbox.frame.u.y, bbox.frame.u.z);
  out = std::string("field: ") + buf;
  // The names written come from the resolved filterObjects, not from filterNames.
  if (!filterObjects.empty()) {
    out += " ;";
    for (const Filter* f : filterObjects) out += " " + f->name;
  }
}

void Field::info(std::ostream& os) const {
  os << "Field: " << greencolor << ID << normalcolor << "\n";
  os << "\tname: " << name << "\n" << normalcolor;
  // Two digits apply only to the frame vectors; the previous precision is restored at the end.
  const std::streamsize precision = os.precision(2);
  os << "\t" << "O=" << bbox.frame.O << " " << "front=" << bbox.frame.f << " " << "up=" << bbox.frame.u << " " << "left=" << bbox.frame.l
     << " ";
  if (!filterNames.empty()) os << "filters=[" << join(filterNames, ",") << "]";
  // When both lists are non-empty, two filters=[...] groups are printed.
  if (!filterObjects.empty()) {
    std::vector<std::string> names;
    for (const Filter* f : filterObjects) names.push_back(f->name);
    os << "filters=[" << join(names, ",") << "]";
  }
  os << "\n" << normalcolor;
  os.precision(precision);
}

}  // namespace brix
