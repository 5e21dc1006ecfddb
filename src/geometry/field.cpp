#include "geometry/field.h"

#include <iostream>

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
  const int status = getParam_Unique(items, "filters", names, filterNames);
  if (status != 0) {
    std::cerr << redcolor << "Error in definition of field with ID = " << ID << ": \n" << line << "\n"
              << normalcolor << std::flush;
    haltWithError();
  }
  filterNames = names;
  return 0;
}

}  // namespace brix
