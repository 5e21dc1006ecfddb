// The callback table: exactly the 88 codes of the plugin interface, in ascending order, each with an
// engine function, handed to every plugin that exports register_callback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/run_paths.h"
#include "core/verbosity.h"
#include "plugins/callbacks.h"
#include "plugins/plugin_interface_version.h"
#include "plugins/plugin_manager.h"
#include "records/step.h"

namespace {

// Filled by recordRegistration in call order, so index i of gCalls is the i-th registration;
// cleared at the start of the test that reads it.
std::vector<std::pair<int, void (*)()>> gCalls;
// Passed to registerCallbackFunctions as the registration function; it keeps each (code, function)
// pair so order, count and distinctness can be checked afterwards.
void recordRegistration(int code, void (*fn)()) { gCalls.emplace_back(code, fn); }

// The codes of interface version 1.97: 2-26, 30, 50-69, 71-93, 95, 100-109, 120-122, 200, 201, 210-212.
std::vector<int> interfaceCodes() {
  std::vector<int> codes;
  // Appends every code from a to b inclusive, so range(30, 30) adds the single code 30; the nine
  // ranges give 25+1+20+23+1+10+3+2+3 = 88 codes.
  auto range = [&](int a, int b) {
    for (int c = a; c <= b; ++c) codes.push_back(c);
  };
  range(2, 26);
  range(30, 30);
  range(50, 69);
  range(71, 93);
  range(95, 95);
  range(100, 109);
  range(120, 122);
  range(200, 201);
  range(210, 212);
  return codes;
}

TEST(CallbackTable, RegistersExactlyTheInterfaceCodesInOrder) {
  gCalls.clear();
  brix::registerCallbackFunctions(recordRegistration);
  const std::vector<int> expected = interfaceCodes();
  ASSERT_EQ(expected.size(), 88u);
  ASSERT_EQ(gCalls.size(), expected.size());
  // A set of the function pointers: if two codes shared one function, its size would fall below
  // 88.
  std::set<void (*)()> functions;
  for (std::size_t i = 0; i < gCalls.size(); ++i) {
    EXPECT_EQ(gCalls[i].first, expected[i]) << i;
    EXPECT_NE(gCalls[i].second, nullptr) << gCalls[i].first;
    functions.insert(gCalls[i].second);
  }
  EXPECT_EQ(functions.size(), 88u);  // one engine function per code
  // The function pointers have different types, so they are compared as void*.
  EXPECT_EQ(reinterpret_cast<void*>(gCalls.front().second), reinterpret_cast<void*>(&brix::callback_getMat_numEl));
  EXPECT_EQ(reinterpret_cast<void*>(gCalls.back().second),
            reinterpret_cast<void*>(&brix::callback_get_ResidualPathLength));
}

TEST(CallbackTable, TheVersionLineAndTheDiscontinuedEntry) {
  ::testing::internal::CaptureStdout();
  brix::xfuncLibVersion();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Plugin interface library version 1.97\n");
  brix::Step step;
  EXPECT_EXIT(brix::fillStepStruct(step, brix::blankRay(), nullptr, nullptr, 0, 0, 0),
              ::testing::ExitedWithCode(1), "");  // "fillStepStruct: discontinued Feb 2020" on stdout
}

}  // namespace
