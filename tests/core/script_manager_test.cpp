/*
 * Tests the script manager, which looks for a script name in the working directory and then in the
 * global search path, picks an interpreter from the file ending unless one is given, and keeps
 * accepted scripts with a phase. It runs the scripts of a phase in order as child processes. Each
 * test works in a fresh temporary directory that becomes the working directory. The global search
 * path and the global manager's list are emptied before and after each test, because both are
 * shared and would otherwise carry over between tests. Results of a run are raw wait statuses: the
 * exit code shifted left by eight bits.
 */
#include "core/script_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/colors.h"
#include "core/run_paths.h"

namespace {

namespace fs = std::filesystem;

// A temporary directory holding small shell scripts; the working directory is moved into it.
class ScriptManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Plain output keeps the exact comparisons of captured stdout and stderr free of colour
    // escapes.
    brix::disableOutputColoring();
    char tmpl[] = "/tmp/brix_scripts_XXXXXX";
    // mkdtemp fills in the XXXXXX of the buffer in place, and the path is copied into dir before
    // tmpl goes out of scope.
    dir = mkdtemp(tmpl);
    oldCwd = fs::current_path();
    fs::current_path(dir);
    brix::searchPath.clear();
    brix::scriptManager.scripts.clear();
  }
  void TearDown() override {
    // The old working directory is restored before the temporary one is deleted, so the process is
    // not left inside a removed directory.
    fs::current_path(oldCwd);
    fs::remove_all(dir);
    brix::searchPath.clear();
    brix::scriptManager.scripts.clear();
  }
  void write(const std::string& path, const std::string& text) {
    // A bare file name has an empty parent, so "." is passed instead, which already exists;
    // "lib/x.sh" creates lib first.
    fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
  std::string slurp(const std::string& path) {
    // A missing file gives an empty string, so tests can tell that a script wrote nothing.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir;
  fs::path oldCwd;
};

TEST_F(ScriptManagerTest, InterpreterFromTheEnding) {
  const struct {
    const char* path;
    const char* given;
    const char* interpreter;
  } cases[] = {{"run.py", "", "python"}, {"run.sh", "", "sh"},       {"run.csh", "", "csh"},
               {"run.tcsh", "", "tcsh"}, {"run.PY", "", ""},         {"run", "", ""},
               {"run.txt", "bash", "bash"}};
  // Only the lowercase endings .py, .sh, .csh and .tcsh are recognised; .PY and no ending give an
  // empty interpreter, and a given interpreter is used for an ending that is not recognised.
  for (const auto& c : cases)
    EXPECT_EQ(brix::Script(c.path, 1, c.given).interpreter, c.interpreter) << c.path;
}

TEST_F(ScriptManagerTest, AddScriptCodesAndSearchPath) {
  write("here.sh", "exit 0\n");
  write("lib/there.sh", "exit 0\n");
  write("lib/here.sh", "exit 0\n");
  brix::ScriptManager m;
  // run.PY does not exist either, yet the missing interpreter is the code returned, so that check
  // decides first; neither failure adds to the list.
  EXPECT_EQ(m.addScript("run.PY", 1, ""), brix::kScriptNoInterpreter);
  EXPECT_EQ(m.addScript("missing.sh", 1, ""), brix::kScriptNotFound);
  EXPECT_TRUE(m.scripts.empty());
  brix::searchPath = {dir + "/lib"};
  // A script found only on the search path is stored under its full path, while one in the working
  // directory keeps the name as given.
  EXPECT_EQ(m.addScript("there.sh", 1, ""), 0);
  EXPECT_EQ(m.addScript("here.sh", 1, ""), 0);  // the working directory comes first
  ASSERT_EQ(m.scripts.size(), 2u);
  EXPECT_EQ(m.scripts[0].path, dir + "/lib/there.sh");
  EXPECT_EQ(m.scripts[1].path, "here.sh");
}

// A script is a readable regular file: a folder of the script's name is passed over for a file further along
// the search path, and when there is none, it is where the script is "found", so that its refusal can say
// what stands there.
TEST_F(ScriptManagerTest, FoldersAndDevicesAreNoScripts) {
  fs::create_directory("both.sh");
  write("lib/both.sh", "exit 0\n");
  fs::create_directory("dir.sh");
  // /dev/null reached through a symlink is a device, not a regular file.
  fs::create_symlink("/dev/null", "null.sh");
  brix::searchPath = {dir + "/lib"};
  brix::ScriptManager m;
  EXPECT_EQ(m.locateScript("both.sh"), dir + "/lib/both.sh");
  EXPECT_EQ(m.locateScript("dir.sh"), "dir.sh");
  EXPECT_EQ(m.locateScript("null.sh"), "null.sh");
  EXPECT_EQ(m.locateScript("gone.sh"), "gone.sh");
  EXPECT_EQ(m.addScript("both.sh", 1, ""), 0);
  EXPECT_EQ(m.addScript("dir.sh", 1, ""), brix::kScriptNotFound);
  EXPECT_EQ(m.addScript("null.sh", 1, ""), brix::kScriptNotFound);
  ASSERT_EQ(m.scripts.size(), 1u);
  EXPECT_EQ(m.scripts[0].path, dir + "/lib/both.sh");
}

TEST_F(ScriptManagerTest, RunScriptsStopsAtTheFirstFailure) {
  write("a.sh", "echo a >> trace.txt; exit 3\n");
  write("b.sh", "echo b >> trace.txt\n");
  brix::ScriptManager m;
  ASSERT_EQ(m.addScript("a.sh", brix::kScriptPostRun, ""), 0);
  ASSERT_EQ(m.addScript("b.sh", brix::kScriptPostRun, ""), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // a.sh exits with 3, so the run stops before b.sh and returns -1, and trace.txt holds only a.
  EXPECT_EQ(m.runScripts(brix::kScriptPostRun, ""), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp("trace.txt"), "a\n");
  // The printed command is interpreter, path, a blank and the argument string, so empty args leave
  // a trailing space.
  EXPECT_NE(out.find("Executing post-run script:\n\tsh a.sh \n"), std::string::npos);
  // 768 is the wait status 3 << 8 for a.sh's exit code 3.
  EXPECT_EQ(err, "\tKO: the script returned with error: 768\n");
}

TEST_F(ScriptManagerTest, RunScriptsSucceedsAndIsSilentWithoutScripts) {
  write("ok.sh", "echo \"$1\" > arg.txt\n");
  brix::ScriptManager m;
  testing::internal::CaptureStdout();
  // With no scripts for the phase the result is 0 and not even a header is printed.
  EXPECT_EQ(m.runScripts(brix::kScriptPostRun, ""), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(m.addScript("ok.sh", brix::kScriptPostRun, ""), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(m.runScripts(brix::kScriptPostRun, "x y"), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(slurp("arg.txt"), "x y\n");  // args reach the script as one argument
  EXPECT_NE(out.find("\tOK\n"), std::string::npos);
  EXPECT_EQ(out.find("--o----o--"), 1u);  // a newline, then the separator line
}

TEST_F(ScriptManagerTest, NothingInAPathOrArgumentReachesAShell) {
  write("odd name;touch pwned.sh", "echo ran > ran.txt\n");
  brix::ScriptManager m;
  testing::internal::CaptureStdout();
  // The script name holds a semicolon and the arguments hold command substitutions, yet none of
  // the touch commands runs: the path and the argument string reach the interpreter as separate
  // process arguments, with no shell parsing them.
  EXPECT_EQ(m.run("odd name;touch pwned.sh", "$(touch pwned2); `touch pwned3`"), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(slurp("ran.txt"), "ran\n");
  EXPECT_FALSE(fs::exists("pwned.sh"));
  EXPECT_FALSE(fs::exists("pwned2"));
  EXPECT_FALSE(fs::exists("pwned3"));
}

TEST_F(ScriptManagerTest, RunLeavesTheListAsItFoundIt) {
  write("fail.sh", "exit 1\n");
  brix::ScriptManager m;
  ASSERT_EQ(m.addScript("fail.sh", brix::kScriptPostRun, ""), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // run executes a named script directly; it neither adds fail.sh again nor removes the stored
  // entry, whether the script fails or cannot be found.
  EXPECT_EQ(m.run("fail.sh", "7"), -1);
  EXPECT_EQ(m.run("nowhere.sh", ""), brix::kScriptNotFound);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not find or load script: nowhere.sh"),
            std::string::npos);
  ASSERT_EQ(m.scripts.size(), 1u);
  EXPECT_EQ(m.scripts[0].phase, brix::kScriptPostRun);
}

TEST_F(ScriptManagerTest, AnInterpreterThatCannotStartCountsAsExitCode127) {
  write("x.sh", "exit 0\n");
  // An interpreter that cannot be started gives the status of exit code 127, that is 127 << 8.
  EXPECT_EQ(brix::runScriptProcess(brix::Script("x.sh", 1, "no-such-interpreter-brix"), ""), 127 << 8);
}

}  // namespace
