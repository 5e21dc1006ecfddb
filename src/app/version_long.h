// The long version report of the "-version" option: the program's version line, then the version of the
// plugin interface library.
#pragma once

namespace brix {

void version_long();  //!< version(), then the plugin interface library version line

}  // namespace brix
