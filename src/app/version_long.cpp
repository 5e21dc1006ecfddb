/*
 * Prints the program version line, then the plugin interface library version.
 */
#include "app/version_long.h"

#include "core/version.h"
#include "plugins/plugin_interface_version.h"

namespace brix {

void version_long() {
  version();
  xfuncLibVersion();
}

}  // namespace brix
