// The transport test world (a water phantom in a vacuum room, real physics tables) with fixture plugins
// loaded into the program's plugin host, as a run loads them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/colors.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "plugins/callback_refusals.h"
#include "plugins/plugin_manager.h"
#include "tracking/tracking_world.h"

namespace brixtest {

inline std::string fixturePlugin(const std::string& name) {
  return std::string(BRIX_TEST_FIXTURE_PLUGINS) + "/" + name + ".so";
}

class PluginWorld : public TrackingWorld {
 protected:
  void SetUp() override {
    TrackingWorld::SetUp();
    brix::disableOutputColoring();
    savedPath = brix::searchPath;
    brix::searchPath.clear();
    brix::Verbose[brix::kVerbosityPlugin] = 0;
    brix::resetCallbackRefusals();  // each test sees each callback's first warning
  }
  void TearDown() override {
    brix::pluginManager.clear();
    unsetenv("BRIXPLUGINS");
    brix::searchPath = savedPath;
    TrackingWorld::TearDown();
  }
  // Loads the listed fixture plugins (comma-separated names) into the program's host; the world's
  // recording hooks stay behind the plugins' in the lists.
  void loadPlugins(const std::string& names) {
    std::string list;
    for (std::size_t b = 0; b <= names.size();) {
      std::size_t e = names.find(',', b);
      if (e == std::string::npos) e = names.size();
      if (e > b) list += (list.empty() ? "" : ",") + fixturePlugin(names.substr(b, e - b));
      b = e + 1;
    }
    loadPluginFiles(list);
  }
  // The same with a BRIXPLUGINS list of files.
  void loadPluginFiles(const std::string& list) {
    brix::pluginManager.clear();
    setenv("BRIXPLUGINS", list.c_str(), 1);
    ::testing::internal::CaptureStdout();
    brix::pluginManager.loadPlugins();
    ::testing::internal::GetCapturedStdout();
    brix::MasterPlugin& m = brix::pluginManager.master;
    m.UserHook_step_final.push_back(recordFinal);
    m.UserHook_region_boundary_crossing.push_back(recordCrossing);
    m.UserHook_Edep_Scorer.push_back(recordDeposit);
  }

  std::vector<std::string> savedPath;
};

}  // namespace brixtest
