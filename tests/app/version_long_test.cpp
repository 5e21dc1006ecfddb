/*
 * Checks that the long version text prints the program's version line, then the plugin interface
 * library version line.
 */
#include "app/version_long.h"

#include <gtest/gtest.h>

#include <string>

#include "core/version.h"

namespace {

TEST(VersionLongTest, VersionLineThenPluginInterfaceVersion) {
  testing::internal::CaptureStdout();
  brix::version_long();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "brix " + brix::getVersion() + "\nPlugin interface library version 1.97\n");
}

}  // namespace
