/*
 * Death tests for the brix stop routines: each EXPECT_EXIT runs its statement in a child process
 * and checks the exit status and the whole text left on standard error. They fix the report format
 * of each fatalError overload and of the getter codes, with colours off and on. They also fix the
 * order in which registered stop clean-ups run, which ones a worker thread or haltOnError leaves
 * out, and that a stop from any thread ends the process once. Finally, they show how a stop hook
 * either turns a stop into a thrown StopSignal or, by returning, lets the process end.
 */
#include "core/fatal_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "core/colors.h"
#include "input/parsed_block.h"

namespace {

using ::testing::ExitedWithCode;

// Clean-ups that report on standard error, so that a death test can see which ran and in what order.
void reportFirst() {
  std::fputs("first\n", stderr);
}

void reportSecond() {
  std::fputs("second\n", stderr);
}

TEST(FatalErrorDeathTest, HaltEndsWithZeroAndPrintsNothing) {
  EXPECT_EXIT(brix::halt(), ExitedWithCode(0), ::testing::Eq(std::string()));
}

TEST(FatalErrorDeathTest, HaltWithErrorEndsNonZero) {
  EXPECT_EXIT(brix::haltWithError(), ExitedWithCode(1), ::testing::Eq(std::string()));
}

TEST(FatalErrorDeathTest, MessageOverloadsWithColoursOff) {
  // This is set before the EXPECT_EXIT calls, so the child process running each stop statement
  // sees colours off.
  brix::disableOutputColoring();
  EXPECT_EXIT(brix::fatalError("x"), ExitedWithCode(1),
              ::testing::Eq(std::string("\nx\nFatal error: aborting simulation\n")));
  // A mutable array picks a different overload than the literal above, and its expected report,
  // like the std::string one, has no leading newline.
  char buf[] = "bad value";
  EXPECT_EXIT(brix::fatalError(buf), ExitedWithCode(1),
              ::testing::Eq(std::string("bad value\nFatal error: aborting simulation\n")));
  EXPECT_EXIT(brix::fatalError(std::string("from a string")), ExitedWithCode(1),
              ::testing::Eq(std::string("from a string\nFatal error: aborting simulation\n")));
}

TEST(FatalErrorDeathTest, GetterCodesNameTheLastParameter) {
  brix::disableOutputColoring();
  // Getter codes -600 to -602 take the parameter name from this global, so their expected messages
  // all say nprim.
  brix::lastSearchedParameterName = "nprim";
  struct Case {
    int code;
    const char* line;
  } cases[] = {{-600, "Error: required parameter nprim is not present"},
               {-601, "Error: parameter nprim is not unique"},
               {-602, "Error: definition of parameter nprim is not correct"},
               {0, "Error: "},
               {7, "Error: "},
               {-51, "Error: "}};
  for (const Case& c : cases) {
    // Each getter report is a newline, the message and two newlines, with no Fatal error line:
    // -600 gives "\nError: required parameter nprim is not present\n\n", and codes outside -600 to
    // -602 leave only "Error: ".
    std::string expected(1, '\n');
    expected.append(c.line).append("\n\n");
    EXPECT_EXIT(brix::fatalError(c.code), ExitedWithCode(1), ::testing::Eq(expected)) << "code " << c.code;
  }
  // Colours are turned on inside the statement, so only the child has them; red starts after the
  // leading newline and the reset follows the message's own newline.
  EXPECT_EXIT(
      {
        brix::enableOutputColoring();
        brix::fatalError(-601);
      },
      ExitedWithCode(1),
      ::testing::Eq(std::string("\n\033[0;31mError: parameter nprim is not unique\n\033[0m\n")));
}

TEST(FatalErrorDeathTest, ReportIsRedUntilTheLastLineWithColoursOn) {
  EXPECT_EXIT(
      {
        brix::enableOutputColoring();
        brix::fatalError("x");
      },
      ExitedWithCode(1),
      ::testing::Eq(std::string("\n\033[0;31mx\nFatal error: aborting simulation\033[0m\n")));
}

// Registrations made inside an EXPECT_EXIT statement stay in that child, so each case below starts
// with no clean-ups, and the clean-ups print after the report.
TEST(FatalErrorDeathTest, StopsRunRegisteredCleanupsInOrderOnce) {
  // Registered twice, run once; in registration order; haltOnError runs none.
  EXPECT_EXIT(
      {
        brix::disableOutputColoring();
        brix::registerStopCleanup(reportFirst, false);
        brix::registerStopCleanup(reportSecond, true);
        brix::registerStopCleanup(reportFirst, false);
        brix::fatalError(std::string("boom"));
      },
      ExitedWithCode(1), ::testing::Eq(std::string("boom\nFatal error: aborting simulation\nfirst\nsecond\n")));
  EXPECT_EXIT(
      {
        brix::registerStopCleanup(reportFirst, false);
        brix::halt();
      },
      ExitedWithCode(0), ::testing::Eq(std::string("first\n")));
  // A non-zero first argument ends with status 1 and prints nothing, not even the registered
  // clean-up.
  EXPECT_EXIT(
      {
        brix::registerStopCleanup(reportFirst, false);
        brix::haltOnError(1, -1);
      },
      ExitedWithCode(1), ::testing::Eq(std::string()));
}

// reportSecond is registered with true and is absent from the expected output of a worker-thread
// stop; std::exit(7) would only run if the stop returned, and status 1 shows it did not.
TEST(FatalErrorDeathTest, WorkerThreadStopSkipsMainThreadOnlyCleanups) {
  EXPECT_EXIT(
      {
        brix::disableOutputColoring();
        brix::registerStopCleanup(reportFirst, false);
        brix::registerStopCleanup(reportSecond, true);
        std::thread worker([] { brix::fatalError(std::string("x")); });
        worker.join();
        std::exit(7);
      },
      ExitedWithCode(1), ::testing::Eq(std::string("x\nFatal error: aborting simulation\nfirst\n")));
}

TEST(FatalErrorDeathTest, HaltOnErrorEndsSilentlyWithoutClosingPlugins) {
  // A zero first argument returns instead of ending, so these calls run in the test process
  // itself.
  brix::haltOnError(0, -1);  // a zero flag returns
  brix::haltOnError(0, 0);
  EXPECT_EXIT(
      {
        brix::registerStopCleanup(reportFirst, false);
        brix::haltOnError(1, -1);
      },
      ExitedWithCode(1), ::testing::Eq(std::string()));
}

TEST(FatalErrorDeathTest, StopFromWorkerThreadEndsTheProcess) {
  EXPECT_EXIT(
      {
        brix::disableOutputColoring();
        std::thread worker([] { brix::fatalError("radial limits inconsistent"); });
        worker.join();
        std::fputs("not reached\n", stderr);
        std::exit(7);
      },
      ExitedWithCode(1),
      ::testing::Eq(std::string("\nradial limits inconsistent\nFatal error: aborting simulation\n")));
}

TEST(FatalErrorDeathTest, TwoThreadsStoppingAtOnceGiveOneReport) {
  // Both threads stop at once with the same message, yet one report and status 1 are expected, so
  // the second stop adds nothing.
  EXPECT_EXIT(
      {
        brix::disableOutputColoring();
        std::thread a([] { brix::fatalError(std::string("first")); });
        std::thread b([] { brix::fatalError(std::string("first")); });
        a.join();
        b.join();
        std::exit(7);
      },
      ExitedWithCode(1), ::testing::Eq(std::string("first\nFatal error: aborting simulation\n")));
}

// The stop hook of the fuzz targets: a throwing hook turns every stop, the readers' own stops included,
// into a signal that carries the status, after the report; the next stop reports again.
TEST(StopHook, ThrowingHookTurnsEveryStopIntoASignal) {
  brix::disableOutputColoring();
  // The hook is installed in this process, not in a child, so it is removed after the loop for the
  // tests that follow.
  brix::setStopHook([](int status) { throw brix::StopSignal{status}; });
  struct Case {
    const char* what;
    std::function<void()> stop;
    int status;
  };
  // The last case gives the block reader an opening clause a< with no closing a>, so the stop is
  // raised inside the reader.
  const Case cases[] = {
      {"fatalError", [] { brix::fatalError("bad file 'ct.mhd'"); }, 1},
      {"fatalError again", [] { brix::fatalError(std::string("second report")); }, 1},
      {"haltWithError", [] { brix::haltWithError(); }, 1},
      {"halt", [] { brix::halt(); }, 0},
      {"endProcess", [] { brix::endProcess(255, false); }, 255},
      {"reader's own stop", [] { brix::ParsedBlock().init("b", "a<\nx = 1\n", 1, 0); }, 1},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.stop();
      ADD_FAILURE() << "the stop returned";
    } catch (const brix::StopSignal& s) {
      // The signal carries the status the stop would have ended with: 1 for errors, 0 for halt,
      // 255 as passed to endProcess.
      EXPECT_EQ(s.status, c.status);
    }
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  brix::setStopHook(nullptr);
  EXPECT_NE(err.find("bad file 'ct.mhd'\nFatal error: aborting simulation"), std::string::npos);
  EXPECT_NE(err.find("second report"), std::string::npos);
  EXPECT_NE(err.find("did not find the closing clause a>"), std::string::npos);
}

TEST(FatalErrorDeathTest, HookThatReturnsLetsTheStopEndTheProcess) {
  // This hook only prints, so the stop goes on: its line follows the report and the process still
  // ends with status 1.
  EXPECT_EXIT(
      {
        brix::disableOutputColoring();
        brix::setStopHook([](int status) { std::fprintf(stderr, "hook %d\n", status); });
        brix::fatalError(std::string("boom"));
      },
      ExitedWithCode(1), ::testing::Eq(std::string("boom\nFatal error: aborting simulation\nhook 1\n")));
}

}  // namespace
