/*
 * Prints the plugin interface library's major and minor version on standard output, then flushes
 * it.
 */
#include "plugins/plugin_interface_version.h"

#include <iostream>

namespace brix {

void xfuncLibVersion() {
  std::cout << "Plugin interface library version " << kXfuncLibVersionMajor << "." << kXfuncLibVersionMinor
            << "\n";
  std::cout.flush();
}

}  // namespace brix
