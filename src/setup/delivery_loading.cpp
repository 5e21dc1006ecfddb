/*
 * Reads the delivery directives of the main input, in input order, into the delivery manager. It
 * keeps lines that begin with one of the known directive names and adds "deliver: all" at the end
 * when none of them delivers.
 */
#include "setup/delivery_loading.h"

#include <iostream>
#include <string>
#include <vector>

#include "beam/delivery_manager.h"
#include "core/colors.h"
#include "core/verbosity.h"
#include "input/parsed_block.h"

namespace brix {

void loadDeliverySequence() {
  // The sixteen directive names, in the order a line is tested against them.
  const std::vector<std::string> names = {
      "activate:",       "deactivate:",        "group:",           "restore:",
      "transform:",      "set_parent:",        "deliver:",         "save_regions:",
      "run_script:",     "add_searchpath:",    "predelivery_script:", "postdelivery_script:",
      "allowOverlapping:", "save_scorers:",    "copy:",            "postrun_script:"};
  std::vector<std::string> sequence;
  bool delivers = false;
  // getNamedDirective takes the previous line as its cursor, and an empty line ends the walk.
  for (std::string line = gBRIX.getNamedDirective(names, ""); !line.empty();
       line = gBRIX.getNamedDirective(names, line)) {
    for (const std::string& name : names)
      if (line.rfind(name, 0) == 0) {
        sequence.push_back(line);
        if (name == "deliver:") delivers = true;
        break;
      }
  }
  if (!delivers) {
    // The default goes after every other directive, so activations and transforms given earlier
    // still apply before it.
    sequence.push_back("deliver: all");
    if (Verbose[kVerbosityDelivery] >= 3)
      std::cout << magentacolor << "I've not found any delivering directive => appending default directive "
                << greencolor << "deliver: all" << normalcolor << "\n";
  }
  for (const std::string& line : sequence) deliveryManager.add(line);
}

}  // namespace brix
