// The runner of whole runs: a sanitized program's report must fail the test that ran it, wherever the
// program's own standard error went.
#include "program_runner.h"

#include <gtest/gtest-spi.h>

namespace {

using brixtest::RunResult;

class ProgramRunner : public brixtest::ProgramRunTest {};

TEST_F(ProgramRunner, SanitizerOptionsReachTheProgramWithAReportFileInItsDirectory) {
  const RunResult r = runProgram("/usr/bin/env", {});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lines = "\n" + r.out;  // every variable's line starts after a line end
  const std::string report = "log_path=" + (dir / kSanitizerReport).string();
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    SCOPED_TRACE(name);
    const auto at = lines.find(std::string("\n") + name + "=");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = lines.substr(at + 1, lines.find('\n', at + 1) - at - 1);
    // The test's own options come first, the report file last (a later option wins).
    const char* given = std::getenv(name);
    const std::string own = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
    EXPECT_EQ(line, std::string(name) + "=" + own + report);
  }
  // The leak check's suppressions (the OpenCL runtime's leaks) reach it too, without their statistics.
  const char* lsan = std::getenv("LSAN_OPTIONS");
  const std::string own = lsan != nullptr && *lsan != '\0' ? std::string(lsan) + ":" : "";
  EXPECT_NE(lines.find("\nLSAN_OPTIONS=" + own + "print_suppressions=0\n"), std::string::npos) << r.out;
}

TEST_F(ProgramRunner, AReportOfTheProgramFailsTheTest) {
  // Writes a report where a sanitized program would, with its standard error closed as the console log
  // leaves it at exit.
  const std::string script =
      "exec 2>&-; p=${UBSAN_OPTIONS##*log_path=}; p=${p%%:*}; "
      "echo 'x.cpp:7:3: runtime error: signed integer overflow' > \"$p.$$\"; "
      "echo 'SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior x.cpp:7:3' >> \"$p.$$\"";
  EXPECT_NONFATAL_FAILURE(runProgram("/bin/sh", {"-c", script}), "SUMMARY: UndefinedBehaviorSanitizer");
  // The report is taken once: the next run of the same test starts clean.
  const RunResult r = runProgram("/bin/true", {});
  EXPECT_EQ(r.status, 0);
}

}  // namespace
