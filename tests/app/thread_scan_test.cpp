// Thread-performance scan: the stop rule, the suggestion, the report and the prompt.
#include "app/thread_scan.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using brix::ThreadTrial;

TEST(ThreadScan, StopsAfterThreeTrialsWithoutGainAndSuggestsTheFastest) {
  // Rates rise up to 8 threads, then fall.
  auto peakAt8 = [](int c) { return c <= 8 ? 1000.0f * c : 8000.0f - 100.0f * c; };
  const auto trials = brix::scanThreadCounts(peakAt8);
  ASSERT_EQ(trials.size(), 11u);
  EXPECT_EQ(trials.back().threads, 14);
  EXPECT_EQ(brix::suggestedThreadCount(trials), 8);

  const auto rising = brix::scanThreadCounts([](int c) { return float(c); });
  ASSERT_EQ(rising.size(), 22u);
  EXPECT_EQ(rising.back().threads, 96);
  EXPECT_EQ(brix::suggestedThreadCount(rising), 96);

  // An equal later rate does not replace the first best; a gain resets the count of trials without gain.
  const std::vector<float> rates = {5, 7, 7, 6, 8, 8, 8, 8};
  const auto flat = brix::scanThreadCounts([&](int c) { return rates[std::size_t(c - 1)]; });
  EXPECT_EQ(flat.size(), 8u);
  EXPECT_EQ(brix::suggestedThreadCount(flat), 5);
}

// A count that does not fit the memory (the scan answers a negative rate for it) ends the scan there: it is
// not recorded, and the suggestion comes from the counts measured before it.
TEST(ThreadScan, ACountThatDoesNotFitEndsTheScan) {
  std::vector<int> tried;
  const auto trials = brix::scanThreadCounts([&](int c) {
    tried.push_back(c);
    return c >= 6 ? -1.0f : 1000.0f * c;
  });
  ASSERT_EQ(trials.size(), 5u);
  EXPECT_EQ(trials.back().threads, 5);
  EXPECT_EQ(tried.back(), 6);  // nothing beyond it was tried
  EXPECT_EQ(brix::suggestedThreadCount(trials), 5);
}

TEST(ThreadScan, ReportListsEveryTrial) {
  testing::internal::CaptureStdout();
  brix::printThreadScanReport({{1, 1500}, {2, 2800}}, 2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("numThreads    primary/s   rate/thread\n"
                     "       1   :      1.5 k         1.5 k\n"
                     "       2   :      2.8 k         1.4 k\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("achieved for numThreads = 2\n"), std::string::npos);
}

TEST(ThreadScan, PromptAcceptsTheSuggestionOrANumberOfAtLeastOne) {
  struct Case {
    const char* input;
    int chosen;
    int pleaseLines;
  };
  const Case cases[] = {{"\n", 8, 0}, {"", 8, 0}, {"6\n", 6, 0}, {"abc\n6\n", 6, 1}, {"0\n-2\n3\n", 3, 0},
                        {"x\ny\n", 8, 2}};
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    testing::internal::CaptureStdout();
    EXPECT_EQ(brix::askThreadCount(in, 8), c.chosen) << c.input;
    const std::string out = testing::internal::GetCapturedStdout();
    int please = 0;
    for (std::size_t at = out.find("Please enter a number"); at != std::string::npos;
         at = out.find("Please enter a number", at + 1))
      ++please;
    EXPECT_EQ(please, c.pleaseLines) << c.input;
    EXPECT_EQ(out.substr(0, 16), "Num threads [8] ");
  }
}

TEST(ThreadScan, FlopsProbeCountsItsOperations) {
  double rate = 0, ops = 0, checksum = 0;
  brix::getFlops(0.001, &rate, &ops, &checksum);
  EXPECT_EQ(ops, 800000.0);
  EXPECT_GT(checksum, 0);
}
