// Program-wide managers of brix, defined once, in dependency order: each is built before main and
// destroyed after it, in reverse order. Constructors read no files and touch no other globals.
#include "beam/delivery_manager.h"
#include "beam/raster_input.h"
#include "core/communicator.h"
#include "core/data_manager.h"
#include "core/plugin_hooks.h"
#include "core/progress_bar.h"
#include "core/script_manager.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "plugins/plugin_manager.h"
#include "radiobiology/rbe_manager.h"

namespace brix {

CommManager cmanager;                                //!< the run's processes: one, the master
Communicator* const worldComm = &cmanager.comms[0];  //!< the world communicator
DataManager dataManager;                             //!< packed data repository: empty index until the set-up
ProgressBar progressBar;      //!< console progress of long loops: width 80, no steps
//! plugin host: no plugins until the start-up loads them; it fills the hook table the engine walks
PluginManager pluginManager(pluginHooks, pluginParameterNames);
//! the host answers the run set-up's call for a plugin's RBE calculation (core/plugin_hooks.h)
const bool pluginRBESetupRegistered =
    (pluginRBESetup = [](const std::string& inputText) { return pluginManager.initExternalRBE(inputText); }, true);
MaterialManager matManager;   //!< elements and materials: empty until the set-up runs init
ParticleManager particleManager;  //!< particle names and aliases: empty until init
StopPowManager spManager;         //!< stopping-power tables: empty until the set-up builds them
ScriptManager scriptManager;  //!< user scripts: none until the input or the delivery adds them
RBEManager rbeManager;        //!< radiobiological models: none until the set-up runs init
RasterInput rasterInput;      //!< raster of primaries: not defined until the set-up reads one
DeliveryManager deliveryManager;  //!< delivery plan: no lines until the set-up loads the sequence

}  // namespace brix
