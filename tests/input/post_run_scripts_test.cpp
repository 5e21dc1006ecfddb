// The "postRunScript" keyword hands its scripts to the script manager as post-run scripts, in input order.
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

namespace {

namespace fs = std::filesystem;

TEST(PostRunScripts, KeywordAddsPostRunScriptsAndWarnsAboutMissingOnes) {
  brix::disableOutputColoring();
  char tmpl[] = "/tmp/brix_postrun_XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  std::ofstream(dir / "a.sh") << "exit 0\n";
  std::ofstream(dir / "b.py") << "pass\n";
  brix::searchPath = {dir.string()};
  brix::scriptManager.scripts.clear();

  brix::gBRIX.init("brix", "postRunScript = a.sh\npostRunScript = gone.sh\npostRunScript = b.py\npostRunScript = c.xyz",
                   1, 0);
  brix::knownSymbolsStack.clear();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  brix::readinput();
  ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(brix::scriptManager.scripts.size(), 2u);
  EXPECT_EQ(brix::scriptManager.scripts[0].path, (dir / "a.sh").string());
  EXPECT_EQ(brix::scriptManager.scripts[0].phase, brix::kScriptPostRun);
  EXPECT_EQ(brix::scriptManager.scripts[1].interpreter, "python");
  EXPECT_NE(err.find("Warning: post-run script not found: gone.sh"), std::string::npos) << err;
  EXPECT_NE(err.find("Warning: cannot determine interpreter for post-run script: c.xyz"), std::string::npos) << err;

  brix::scriptManager.scripts.clear();
  brix::searchPath.clear();
  brix::gBRIX.init("brix", "", 1, 0);
  brix::knownSymbolsStack.clear();
  fs::remove_all(dir);
}

}  // namespace
