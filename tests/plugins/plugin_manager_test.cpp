/*
 * Tests the plugin host without opening any library: an empty manager, then four hand-built
 * records whose close hooks bump a shared counter. They check that closing runs each active close
 * hook once, that a second close does nothing, and that thread safety follows the records.
 */
#include "plugins/plugin_manager.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

int closeCalls = 0;
void countClose() {
  ++closeCalls;
}

TEST(PluginManager, NoPluginsLoaded) {
  brix::PluginManager pm;
  EXPECT_TRUE(pm.plugins.empty());
  EXPECT_TRUE(pm.isThreadSafe());
  EXPECT_EQ(pm.initPlugins(), 0);
  EXPECT_EQ(pm.closePlugins(), 0);
  EXPECT_TRUE(pm.closed());
  EXPECT_EQ(pm.closePlugins(), 0);
}

// Records built by hand: only active records enter the master table, each with its first entry.
TEST(PluginManager, ClosesActivePluginsOnceAndTellsThreadSafety) {
  // The counter is file-wide, so it is reset before counting.
  closeCalls = 0;
  brix::PluginManager pm;
  for (bool active : {true, false, true, true}) {
    auto p = std::make_unique<brix::Plugin>();
    p->loaded = p->active = active;
    p->threadSafe = true;
    p->symbols.UserHook_close.push_back(countClose);
    pm.plugins.push_back(std::move(p));
  }
  pm.plugins[2]->symbols.UserHook_close.clear();  // no close hook
  pm.buildMaster();
  // Two entries: record 1 is inactive and record 2 has no close hook, leaving records 0 and 3.
  EXPECT_EQ(pm.master.UserHook_close.size(), 2u);
  EXPECT_TRUE(pm.isThreadSafe());
  EXPECT_EQ(pm.closePlugins(), 0);
  EXPECT_EQ(closeCalls, 2);
  EXPECT_EQ(pm.closePlugins(), 0);
  EXPECT_EQ(closeCalls, 2);
  // Record 2 is active, so its flag alone turns the answer to false.
  pm.plugins[2]->threadSafe = false;
  EXPECT_FALSE(pm.isThreadSafe());
}

}  // namespace
