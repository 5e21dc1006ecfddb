#include <gtest/gtest.h>

#include "app/run_loop.h"

namespace brix {
namespace {

TEST(RunLoop, EstimatedTimeToCompletionTakesTheLargestUnitThatFits) {
  struct Case {
    float seconds;
    const char* text;
  };
  const Case cases[] = {
      {7322.0f, "  ETA = 2 h : 2 m "},  // 2 h 2 min 2 s: hours and remaining minutes
      {3600.0f, "  ETA = 60 m : 0 s "},  // exactly one hour is not above an hour
      {125.5f, "  ETA = 2 m : 5 s "},    // whole minutes and remaining whole seconds
      {60.0f, "  ETA = 60.0 s "},        // exactly one minute is not above a minute
      {0.04f, "  ETA = 0.0 s "},
  };
  for (const Case& c : cases) EXPECT_EQ(formatEta(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace brix
