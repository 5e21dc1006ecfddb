// The "postRunScript" keyword hands its scripts to the script manager as post-run scripts, in input order.
// A script that is no readable file (missing, a folder, a device) stops the run where the keyword is read,
// naming the key, its line and the path; a script whose ending names no interpreter is only warned about.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/colors.h"
#include "core/run_paths.h"
#include "core/script_manager.h"
#include "input/global_keywords.h"
#include "input/known_symbols.h"
#include "input/parsed_block.h"
#include "support/regex_literal.h"

namespace {

namespace fs = std::filesystem;

struct PostRunScripts : ::testing::Test {
  void SetUp() override {
    brix::disableOutputColoring();
    char tmpl[] = "/tmp/brix_postrun_XXXXXX";
    dir = mkdtemp(tmpl);
    std::ofstream(dir / "a.sh") << "exit 0\n";
    std::ofstream(dir / "b.py") << "pass\n";
    std::ofstream(dir / "c.xyz") << "pass\n";
    fs::create_directory(dir / "folder.sh");
    brix::searchPath = {dir.string()};
    brix::scriptManager.scripts.clear();
  }
  void TearDown() override {
    brix::scriptManager.scripts.clear();
    brix::searchPath.clear();
    brix::gBRIX.init("brix", "", 1, 0);
    brix::knownSymbolsStack.clear();
    fs::remove_all(dir);
  }
  void read(const std::string& text) {
    brix::gBRIX.init("brix", text, 1, 0);
    brix::knownSymbolsStack.clear();
    brix::readinput();
  }
  fs::path dir;
};

TEST_F(PostRunScripts, KeywordAddsPostRunScriptsFoundOnTheSearchPath) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  read("postRunScript = a.sh\npostRunScript = b.py\npostRunScript = c.xyz");
  ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(brix::scriptManager.scripts.size(), 2u);
  EXPECT_EQ(brix::scriptManager.scripts[0].path, (dir / "a.sh").string());
  EXPECT_EQ(brix::scriptManager.scripts[0].phase, brix::kScriptPostRun);
  EXPECT_EQ(brix::scriptManager.scripts[1].interpreter, "python");
  EXPECT_NE(err.find("Warning: cannot determine interpreter for post-run script: c.xyz"), std::string::npos) << err;
}

TEST_F(PostRunScripts, ScriptThatIsNoFileStopsNamingKeyLineAndPath) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"postRunScript = a.sh\npostRunScript = gone.sh",
       "Error: postRunScript = gone.sh (line 2 of the input) names gone.sh, which does not exist"},
      {"postRunScript = folder.sh", "postRunScript = folder.sh (line 1 of the input) names " +
                                        (dir / "folder.sh").string() + ", which is a folder"},
      {"postRunScript = /dev/null", "postRunScript = /dev/null (line 1 of the input) names /dev/null, which is not a "
                                    "regular file"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(read(c.text), ::testing::ExitedWithCode(1), brixtest::literal(c.message)) << c.text;
}

}  // namespace
