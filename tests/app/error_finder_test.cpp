// Error-finder search: chunk sizes, the log, resuming, and narrowing a crashing batch to one primary.
#include "app/error_finder.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace {

struct Search {
  std::string out;
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  bool crashed = false;
};

// One run of the search; a chunk holding `faulty` "crashes" the run as a fault in tracking would.
Search run(const std::string& log, std::size_t n, long faulty = -1) {
  Search s;
  testing::internal::CaptureStdout();
  try {
    brix::errorFinderSearch(log, n, [&](std::size_t g, std::size_t h) {
      s.chunks.emplace_back(g, h);
      if (faulty >= 0 && std::size_t(faulty) >= g && std::size_t(faulty) < h) throw std::runtime_error("crash");
    });
  } catch (const std::runtime_error&) {
    s.crashed = true;
  }
  s.out = testing::internal::GetCapturedStdout();
  return s;
}

}  // namespace

TEST(ErrorFinder, NewSearchChunkSizeFollowsTheBatchSize) {
  brixtest::TempDir tmp;
  struct Case {
    std::size_t n;
    std::size_t chunks, first, lastFirst, size;
  };
  const Case cases[] = {{250, 25, 0, 240, 10}, {1000, 1, 0, 0, 1000}, {999, 100, 0, 990, 10}, {5, 1, 0, 0, 5},
                        {250000, 3, 0, 200000, 100000}};
  for (const Case& c : cases) {
    const std::string log = tmp.file("log" + std::to_string(c.n));
    const Search s = run(log, c.n);
    ASSERT_EQ(s.chunks.size(), c.chunks) << c.n;
    EXPECT_EQ(s.chunks.front().first, c.first);
    EXPECT_EQ(s.chunks.back().first, c.lastFirst);
    EXPECT_EQ(s.chunks.front().second - s.chunks.front().first, std::min(c.size, c.n));
    EXPECT_EQ(s.chunks.back().second, c.n);
    EXPECT_NE(s.out.find("starting a new search for an error"), std::string::npos);
  }
  const std::string log250 = brixtest::readFile(tmp.file("log250"));
  EXPECT_EQ(log250.substr(0, 12), "10 0\n10 10\n1");
  const std::string tail = "10 240\n# search ended: no tracking error found\n";
  EXPECT_EQ(log250.substr(log250.size() - tail.size()), tail);
  EXPECT_NE(run(tmp.file("log5b"), 5).out.find("checking 0 -> 4\n"), std::string::npos) << "step 10 on 5 primaries";
}

TEST(ErrorFinder, ResumesFromTheLogsLastLineWithAFinerChunk) {
  brixtest::TempDir tmp;
  struct Case {
    const char* log;
    std::size_t n;
    std::size_t first, size;
  };
  const Case cases[] = {
      {"1000 34000\n", 40000, 34000, 10}, {"10 0\n10 10\n10 20\n", 250, 20, 1}, {"1 217\n", 250, 217, 1},
      {"10000000 0\n", 20000000, 0, 100000}, {"100000 100000\n", 300000, 100000, 1000},
      {"7 3\n", 20, 3, 7},  // a size the refinement does not know stays as it is
  };
  for (const Case& c : cases) {
    brixtest::writeFile(tmp.file("log"), c.log);
    const Search s = run(tmp.file("log"), c.n);
    ASSERT_FALSE(s.chunks.empty()) << c.log;
    EXPECT_EQ(s.chunks.front(), std::make_pair(c.first, std::min(c.n, c.first + c.size))) << c.log;
    EXPECT_EQ(s.chunks.back().second, c.n);
    EXPECT_NE(s.out.find("continue search for an error unrolling previous log"), std::string::npos);
    const std::string again = brixtest::readFile(tmp.file("log"));
    EXPECT_EQ(again.substr(0, std::string(c.log).size()), c.log) << "the history stays";
  }
}

TEST(ErrorFinder, LogsThatDoNotFitTheBatchStartANewSearch) {
  brixtest::TempDir tmp;
  for (const char* text : {"0 10\n", "10 500\n", "-3 4\n"}) {
    brixtest::writeFile(tmp.file("log"), text);
    const Search s = run(tmp.file("log"), 250);
    EXPECT_NE(s.out.find("does not fit this batch of 250 primaries: starting a new search"), std::string::npos) << text;
    EXPECT_EQ(s.chunks.size(), 25u) << text;
  }
}

TEST(ErrorFinder, RepeatedRunsNarrowACrashDownToTheFaultyPrimary) {
  brixtest::TempDir tmp;
  const std::string log = tmp.file("errorFinder.log");
  struct Case {
    std::size_t n;
    long faulty;
    int runs;
  };
  for (const Case& c : {Case{250, 217, 2}, Case{5000, 4321, 3}, Case{250000, 123456, 4}}) {
    std::filesystem::remove(log);
    for (int k = 0; k < c.runs; ++k) EXPECT_TRUE(run(log, c.n, c.faulty).crashed) << c.n;
    const std::string text = brixtest::readFile(log);
    const std::string last = "\n1 " + std::to_string(c.faulty) + "\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << c.n;
    // One more run fails at once on that primary.
    const Search again = run(log, c.n, c.faulty);
    EXPECT_TRUE(again.crashed);
    EXPECT_EQ(again.chunks.size(), 1u);
  }
  // Without a fault every chunk is tracked to the end.
  std::filesystem::remove(log);
  EXPECT_FALSE(run(log, 250).crashed);
}

TEST(ErrorFinder, ASearchThatEndedCleanIsNotResumed) {
  brixtest::TempDir tmp;
  const std::string log = tmp.file("errorFinder.log");
  const std::string closing = "# search ended: no tracking error found\n";
  // A clean search closes its log; a resumed search that finds nothing more closes it too.
  EXPECT_FALSE(run(log, 30).crashed);
  EXPECT_EQ(brixtest::readFile(log), "10 0\n10 10\n10 20\n" + closing);
  brixtest::writeFile(log, "10 0\n10 10\n");
  EXPECT_FALSE(run(log, 30).crashed);
  EXPECT_EQ(brixtest::readFile(log), "10 0\n10 10\n1 10\n1 11\n1 12\n1 13\n1 14\n1 15\n1 16\n1 17\n1 18\n1 19\n1 20\n"
                                     "1 21\n1 22\n1 23\n1 24\n1 25\n1 26\n1 27\n1 28\n1 29\n" + closing);
  // The next run starts a new search over the whole batch, with a new log, and finds the fault it meets.
  const Search next = run(log, 30, 17);
  EXPECT_TRUE(next.crashed);
  EXPECT_NE(next.out.find("starting a new search for an error"), std::string::npos) << next.out;
  EXPECT_EQ(next.out.find("previous step"), std::string::npos) << next.out;
  EXPECT_EQ(next.chunks.front(), std::make_pair(std::size_t(0), std::size_t(10)));
  EXPECT_EQ(brixtest::readFile(log), "10 0\n10 10\n");
  // That search, left open by the crash, is resumed as before.
  const Search resumed = run(log, 30, 17);
  EXPECT_NE(resumed.out.find("continue search for an error unrolling previous log"), std::string::npos);
  EXPECT_EQ(resumed.chunks.front(), std::make_pair(std::size_t(10), std::size_t(11)));
}
