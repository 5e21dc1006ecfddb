// Program-wide managers of brix, defined once, in dependency order: each is built before main and
// destroyed after it, in reverse order. Constructors read no files and touch no other globals.
#include "core/progress_bar.h"
#include "core/script_manager.h"
#include "plugins/plugin_manager.h"

namespace brix {

ProgressBar progressBar;      //!< console progress of long loops: width 80, no steps
PluginManager pluginManager;  //!< plugin host: no plugins until the start-up loads them
ScriptManager scriptManager;  //!< user scripts: none until the input or the delivery adds them

}  // namespace brix
