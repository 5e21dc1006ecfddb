/*
 * Defines the empty hook table, the plugin parameter names and an unset RBE set-up pointer.
 */
#include "core/plugin_hooks.h"

namespace brix {

MasterPlugin pluginHooks;
std::vector<std::string> pluginParameterNames;
bool (*pluginRBESetup)(const std::string&) = nullptr;

}  // namespace brix
