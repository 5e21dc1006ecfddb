// The one check of a file that the input names: a readable regular file passes; anything else is refused
// with a message naming the request (key, value, line), the path and what stands there.
#include "input/named_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/colors.h"
#include "support/regex_literal.h"

namespace {

namespace fs = std::filesystem;

// Colours are off so messages compare as plain text. Each test gets a temporary folder with a
// readable ct.mhd and a folder that also ends in .mhd.
struct NamedFiles : ::testing::Test {
  void SetUp() override {
    brix::disableOutputColoring();
    char tmpl[] = "/tmp/brix_named_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::ofstream(dir / "ct.mhd") << "x";
    fs::create_directory(dir / "folder.mhd");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(NamedFiles, RefusalNamesRequestPathAndReason) {
  const std::string request = "CTscan = ct.mhd (line 3 of case/brix.inp)";
  // A readable regular file is accepted with an empty refusal.
  EXPECT_EQ(brix::namedFileRefusal(request, (dir / "ct.mhd").string()), "");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {(dir / "folder.mhd").string(), "is a folder"},
      {(dir / "gone.mhd").string(), "does not exist"},
      {"/dev/null", "is not a regular file"},
  };
  // Each refusal reads: the request, "names", the path, "which", the reason, then the advice after
  // a colon.
  for (const auto& c : cases)
    EXPECT_EQ(brix::namedFileRefusal(request, c.path),
              request + " names " + c.path + ", which " + c.reason + ": give the path of a readable file")
        << c.path;
  // An empty path is refused as naming no file, without any path or reason.
  EXPECT_EQ(brix::namedFileRefusal("ImatMap = [a, ] (line 2 of x.inp)", ""),
            "ImatMap = [a, ] (line 2 of x.inp) names no file: give the path of a readable file");
  // A third argument replaces the default advice after the colon.
  EXPECT_EQ(brix::namedFileRefusal("lLoadPBRseed = true", (dir / "folder.mhd").string(), "put the seeds there"),
            "lLoadPBRseed = true names " + (dir / "folder.mhd").string() + ", which is a folder: put the seeds there");
}

TEST_F(NamedFiles, UnreadableFileIsRefused) {
  // The root user can read a file whatever its permission bits, so the test would prove nothing
  // and is skipped.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const fs::path locked = dir / "locked.mhd";
  std::ofstream(locked) << "x";
  ::chmod(locked.c_str(), 0);
  EXPECT_NE(brix::namedFileRefusal("scoringMask = locked.mhd", locked.string()).find("which cannot be read ("),
            std::string::npos);
}

using NamedFilesDeathTest = NamedFiles;

TEST_F(NamedFilesDeathTest, RequireStopsWithTheGivenStatus) {
  // For a readable file requireNamedFile returns normally; the death checks follow only after it.
  brix::requireNamedFile("CTscan = ct.mhd", (dir / "ct.mhd").string());  // a readable file: nothing happens
  const std::string folder = (dir / "folder.mhd").string();
  // The stop prints "Error: " and the refusal, then "Nothing has been tracked.", and exits with
  // status 1 when no status is given. literal makes the text match as it stands.
  EXPECT_EXIT(brix::requireNamedFile("CTscan = folder.mhd (line 3 of x.inp)", folder), ::testing::ExitedWithCode(1),
              brixtest::literal("Error: CTscan = folder.mhd (line 3 of x.inp) names " + folder +
                                ", which is a folder: give the path of a readable file\nNothing has been tracked."));
  // A third argument sets the exit status, here 255.
  EXPECT_EXIT(brix::requireNamedFile("lLoadPBRseed = true", folder, 255), ::testing::ExitedWithCode(255),
              "which is a folder");
}

}  // namespace
