// The console streams of the embedding interface: silent by default, teed to the process's streams or
// to files on request, one file opened once, documented codes for files that cannot be opened.
#include "plugins/console_streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a routed call of the interface does: the engine writes to std::cout and std::cerr.
void routedCall(const std::string& out, const std::string& err) {
  brix::ConsoleRouting routing;
  std::cout << out << std::flush;
  std::cerr << err << std::flush;
}

// Runs a routed call and returns what reached the process's standard output and error.
std::pair<std::string, std::string> console(const std::string& out, const std::string& err) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  routedCall(out, err);
  std::string o = ::testing::internal::GetCapturedStdout();
  return {o, ::testing::internal::GetCapturedStderr()};
}

class ConsoleStreams : public ::testing::Test {
 protected:
  void TearDown() override {
    brixRedirectOutput(nullptr, nullptr);
    brixRedirectError(nullptr, nullptr);
  }
  brixtest::TempDir dir;
};

TEST_F(ConsoleStreams, SilentUntilRedirected) {
  EXPECT_EQ(console("engine says\n", "engine warns\n"), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(brixRedirectOutput("cout", nullptr), 0);
  EXPECT_EQ(brixRedirectError("cerr", ""), 0);
  EXPECT_EQ(console("engine says\n", "engine warns\n"),
            std::make_pair(std::string("engine says\n"), std::string("engine warns\n")));
}

TEST_F(ConsoleStreams, TeesToAFileAndTheConsole) {
  const std::string log = dir.file("engine.log");
  EXPECT_EQ(brixRedirectOutput(log.c_str(), "cout"), 0);
  EXPECT_EQ(console("one\n", "").first, "one\n");
  EXPECT_EQ(slurp(log), "one\n");

  // The same file named twice is opened once: each text appears once in it.
  EXPECT_EQ(brixRedirectOutput(log.c_str(), log.c_str()), 0);
  console("two\n", "");
  EXPECT_EQ(slurp(log), "two\n");

  // A new file: the old one is closed first and keeps what it received.
  const std::string next = dir.file("next.log");
  EXPECT_EQ(brixRedirectOutput(next.c_str(), nullptr), 0);
  console("three\n", "");
  EXPECT_EQ(slurp(log), "two\n");
  EXPECT_EQ(slurp(next), "three\n");
}

// The engine ends its lines with "\n", not with a flush: what a routed call wrote is in the file when the
// call returns, so a host process that ends without another redirect call loses nothing.
TEST_F(ConsoleStreams, AFileHoldsWhatARoutedCallWroteWhenTheCallReturns) {
  const std::string out = dir.file("out.log"), err = dir.file("err.log");
  EXPECT_EQ(brixRedirectOutput(out.c_str(), nullptr), 0);
  EXPECT_EQ(brixRedirectError(err.c_str(), nullptr), 0);
  {
    brix::ConsoleRouting routing;
    std::cout << "progress\n";
    std::cerr << "warning\n";
  }
  EXPECT_EQ(slurp(out), "progress\n");
  EXPECT_EQ(slurp(err), "warning\n");
}

TEST_F(ConsoleStreams, NullNamesCreateNoFile) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.str());
  for (const char* name : {"null", "nullish", "/dev/null", ""}) {
    EXPECT_EQ(brixRedirectOutput(name, name), 0) << name;
    EXPECT_EQ(console("x\n", "").first, "") << name;
  }
  EXPECT_TRUE(fs::is_empty(dir.str()));
  fs::current_path(cwd);
}

// A file that cannot be opened: 1 for the first target, 3 for the second with the first already set; the
// failed target is the null sink, so the routed calls after it write safely.
TEST_F(ConsoleStreams, FilesThatCannotBeOpenedGiveTheirCodes) {
  const std::string bad = dir.file("no/such/dir/engine.log");
  const std::string good = dir.file("good.log");
  EXPECT_EQ(brixRedirectError(good.c_str(), nullptr), 0);
  EXPECT_EQ(brixRedirectError(bad.c_str(), "cerr"), 1);
  EXPECT_EQ(console("", "after a failed first target\n").second, "");
  EXPECT_EQ(slurp(good), "");

  EXPECT_EQ(brixRedirectOutput(good.c_str(), bad.c_str()), 3);
  EXPECT_EQ(console("kept\n", "").first, "");
  EXPECT_EQ(slurp(good), "kept\n");
}

TEST_F(ConsoleStreams, RoutingEndsOnEveryWayOut) {
  std::streambuf* out = std::cout.rdbuf();
  std::streambuf* err = std::cerr.rdbuf();
  try {
    brix::ConsoleRouting routing;
    EXPECT_NE(std::cout.rdbuf(), out);
    throw std::runtime_error("engine failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(std::cout.rdbuf(), out);
  EXPECT_EQ(std::cerr.rdbuf(), err);
}

}  // namespace
