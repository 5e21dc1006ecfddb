#include "plugins/plugin_manager.h"

namespace brix {

int PluginManager::closePlugins() {
  if (closed_) return 0;
  closed_ = true;  // set first: a hook that ends in a stop must not close the plugins again
  for (LoadedPlugin& p : plugins) {
    if (p.active && p.closeHook != nullptr) p.closeHook();
  }
  return 0;
}

bool PluginManager::isThreadSafe() const {
  for (const LoadedPlugin& p : plugins) {
    if (!p.threadSafe) return false;
  }
  return true;
}

}  // namespace brix
