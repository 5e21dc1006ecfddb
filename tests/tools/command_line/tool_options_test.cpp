// The build-time tools take no options: --help and -h print the usage and write nothing; any other word
// that begins with '-' is refused with the usage on standard error, never taken for the output path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_runner.h"

namespace {

namespace fs = std::filesystem;

// The tools built with this tree: name and program path.
std::vector<std::pair<std::string, std::string>> builtTools() {
  std::vector<std::pair<std::string, std::string>> tools;
  const std::string list = BRIX_TEST_TOOL_PROGRAMS;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) tools.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    start = end + 1;
  }
  return tools;
}

// Every entry of the run's folder (the runner removes its own files after each run).
std::vector<std::string> folderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

class ToolOptions : public brixtest::ProgramRunTest {};

TEST_F(ToolOptions, HelpPrintsTheUsageAndUnknownOptionsAreRefused) {
  const auto tools = builtTools();
  ASSERT_FALSE(tools.empty());
  struct Case {
    std::vector<std::string> args;
    int status;                // 0, or any non-zero status when -1
    bool usageOnStdout;        // else on standard error
  } cases[] = {
      {{"--help"}, 0, true},
      {{"-h"}, 0, true},
      {{"out.bin", "--help"}, 0, true},  // wherever it stands, and nothing is written
      {{"--verbose"}, -1, false},
      {{"--output=x"}, -1, false},
      {{"-x", "out.bin"}, -1, false},
  };
  for (const auto& [name, program] : tools) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " " + c.args.front());
      const brixtest::RunResult r = runProgram(program, c.args);
      if (c.status == 0)
        EXPECT_EQ(r.status, 0) << r.out << r.err;
      else
        EXPECT_GT(r.status, 0) << r.out << r.err;
      const std::string& usage = c.usageOnStdout ? r.out : r.err;
      EXPECT_NE(usage.find("usage: " + name), std::string::npos) << "out: " << r.out << "\nerr: " << r.err;
      if (!c.usageOnStdout)
        EXPECT_NE(r.err.find("unknown option '" + c.args.front() + "'"), std::string::npos) << r.err;
      EXPECT_EQ(folderEntries(dir), std::vector<std::string>{}) << "the tool wrote a file";
    }
  }
}

}  // namespace
