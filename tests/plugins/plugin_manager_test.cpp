#include "plugins/plugin_manager.h"

#include <gtest/gtest.h>

namespace {

int closeCalls = 0;
void countClose() {
  ++closeCalls;
}

TEST(PluginManager, NoPluginsLoaded) {
  brix::PluginManager pm;
  EXPECT_TRUE(pm.plugins.empty());
  EXPECT_TRUE(pm.isThreadSafe());
  EXPECT_EQ(pm.closePlugins(), 0);
  EXPECT_TRUE(pm.closed());
  EXPECT_EQ(pm.closePlugins(), 0);
}

TEST(PluginManager, ClosesActivePluginsOnceAndTellsThreadSafety) {
  closeCalls = 0;
  brix::PluginManager pm;
  pm.plugins.push_back({"a.so", nullptr, true, true, countClose});
  pm.plugins.push_back({"b.so", nullptr, false, true, countClose});  // inactive: not closed
  pm.plugins.push_back({"c.so", nullptr, true, true, nullptr});      // no close hook
  pm.plugins.push_back({"d.so", nullptr, true, true, countClose});
  EXPECT_TRUE(pm.isThreadSafe());
  EXPECT_EQ(pm.closePlugins(), 0);
  EXPECT_EQ(closeCalls, 2);
  EXPECT_EQ(pm.closePlugins(), 0);
  EXPECT_EQ(closeCalls, 2);
  pm.plugins[2].threadSafe = false;
  EXPECT_FALSE(pm.isThreadSafe());
}

}  // namespace
