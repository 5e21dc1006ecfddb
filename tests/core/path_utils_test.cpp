/*
 * Tests the path helpers in two groups, plus a prompt. The first group works on strings only:
 * normalising, joining, splitting, numbering file names and joining commands. The second group
 * uses a fresh temporary directory per test to check creating, cleaning, listing and searching
 * directories. It also covers the failure of a mandatory-file search and the flag files kept in
 * the output directory. The globals brixdir, userbrixdir and outputDir are set by some tests and
 * put back at their end so later tests see them unchanged. The yes/no prompt is driven by swapping
 * the buffer of standard input.
 */
#include "core/path_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_paths.h"

namespace fs = std::filesystem;

namespace {

// A fresh temporary directory per test, removed afterwards.
class PathUtilsFs : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX of the writable array in place and returns null on failure; the
  // ASSERT stops the test before it uses an uncreated directory.
  void SetUp() override {
    char tmpl[] = "/tmp/brix_paths_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // Removes the whole tree, including links, odd names and anything a test left behind.
  void TearDown() override { fs::remove_all(dir); }
  // Writes one byte, so the file exists and is not empty.
  void touch(const std::string& p) { std::ofstream(p) << "x"; }
  std::string dir;
};

// Runs of slashes collapse, a trailing slash is dropped and surrounding blanks are trimmed; "."
// and ".." stay, backslashes are not separators, and "/" ends up empty because its only slash
// counts as trailing.
TEST(PathText, EducatePath) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a//b///c/", "a/b/c"},
      {"./a/../b", "./a/../b"},
      {"", ""},
      {"/", ""},
      {"//", ""},
      {" \t/x/y/ \n", "/x/y"},
      {"a\\\\b", "a\\\\b"},
      {"../..//", "../.."},
      {"/abs/path", "/abs/path"},
  };
  for (const Case& c : cases) {
    std::string p = c.in;
    brix::educatePath(p);
    EXPECT_EQ(p, c.out) << "'" << c.in << "'";
  }
  char cstr[] = "out//dose///x/";
  brix::educatePath(cstr);
  EXPECT_STREQ(cstr, "out/dose/x/");  // the C-string form only collapses runs
}

TEST(PathText, JoinPath) {
  EXPECT_EQ(brix::joinPath("out", "log", "run.out", "", "", ""), "out/log/run.out");
  // An empty first part stands for the current directory, so "x" becomes "./x" and all-empty parts
  // give ".".
  EXPECT_EQ(brix::joinPath("", "x"), "./x");
  EXPECT_EQ(brix::joinPath("", "", "", "", "", ""), ".");
  EXPECT_EQ(brix::joinPath("/", "x"), "/x");
  EXPECT_EQ(brix::joinPath("a/", "/b/"), "a/b");
  EXPECT_EQ(brix::joinPath("a", "/b"), "a/b");  // no part after the first counts as absolute
  // A lone "/" gives an empty result, as educatePath does with "/".
  EXPECT_EQ(brix::joinPath("/"), "");
  EXPECT_EQ(brix::joinPath(" out ", "log"), "out /log");  // only the ends of the whole result are trimmed
  EXPECT_EQ(brix::joinPath("a", "", "b", "", "c", "d"), "a/b/c/d");
  EXPECT_EQ(brix::joinPath("../x", "./y"), "../x/./y");
}

// Without a slash the parent is "."; for "/x" it is empty; a trailing slash is removed before
// splitting, so "a/b/" gives "a" and "b".
TEST(PathText, ParentDirAndBasename) {
  struct Case {
    const char* path;
    const char* parent;
    const char* base;
  } cases[] = {
      {"a/b/c", "a/b", "c"}, {"a\\b", "a", "a\\b"}, {"x", ".", "x"},
      {"/x", "", "x"},       {"", ".", ""},         {"/", ".", ""},
      {"//", ".", ""},       {"a/b/", "a", "b"},    {"../up/f.txt", "../up", "f.txt"},
      {"./f", ".", "f"},     {"/a//b", "/a", "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(brix::ParentDir(c.path), c.parent) << "'" << c.path << "'";
    EXPECT_EQ(brix::basename(c.path), c.base) << "'" << c.path << "'";
  }
}

TEST(PathText, IsRelativePath) {
  EXPECT_TRUE(brix::isRelativePath(""));
  EXPECT_TRUE(brix::isRelativePath(" /x"));  // no trimming
  EXPECT_TRUE(brix::isRelativePath("./x"));
  EXPECT_TRUE(brix::isRelativePath("../x"));
  EXPECT_TRUE(brix::isRelativePath("x/y"));
  EXPECT_FALSE(brix::isRelativePath("/x"));
  EXPECT_FALSE(brix::isRelativePath("/"));
}

TEST(PathText, BuildFileNameAndJoinCommands) {
  // The number is padded to four digits, -1 leaves it out, and wider numbers are kept whole; a
  // slash is added when the directory lacks one.
  EXPECT_EQ(brix::buildFileName("out/", "dose", 7, "mhd"), "out/dose0007.mhd");
  EXPECT_EQ(brix::buildFileName("out/", "dose", -1, "mhd"), "out/dose.mhd");
  EXPECT_EQ(brix::buildFileName("out", "dose", 123456, "raw"), "out/dose123456.raw");
  char buf[12];
  // Twelve bytes hold eleven characters plus the terminator, so "out/dose0007.mhd" is cut to
  // "out/dose000".
  brix::buildFileName(buf, sizeof buf, "out/", "dose", 7, "mhd");
  EXPECT_STREQ(buf, "out/dose000");  // cut to the buffer, always terminated

  // Empty parts after the first are skipped; the parts are separated by single blanks.
  EXPECT_EQ(brix::joinCommands("sh", "run.sh", "", "a b"), "sh run.sh a b");
  EXPECT_EQ(brix::joinCommands("", "x"), " x");  // the first part is taken even when empty
  EXPECT_EQ(brix::joinCommands("", "", "", "", "", ""), "");
}

TEST_F(PathUtilsFs, ExistenceTests) {
  const std::string f = dir + "/file";
  touch(f);
  EXPECT_TRUE(brix::file_exists(f));
  EXPECT_TRUE(brix::file_exists(f.c_str()));
  EXPECT_FALSE(brix::file_exists(dir + "/missing"));
  EXPECT_TRUE(brix::dir_exists(dir));
  EXPECT_TRUE(brix::dir_exists(dir.c_str()));
  // A regular file is not a directory.
  EXPECT_FALSE(brix::dir_exists(f));
  EXPECT_FALSE(brix::dir_exists(dir + "/missing"));
}

TEST_F(PathUtilsFs, MkdirCreatesParentsAndTakesTheWholeString) {
  // Doubled and trailing slashes are accepted and every missing parent is created.
  EXPECT_EQ(brix::mkdir_c((dir + "/a/b//c/").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir + "/a/b/c"));
  EXPECT_EQ(brix::mkdir(dir + "/a/b"), 0);  // existing directory is success

  // Blanks, semicolons, quotes and wildcards are part of the name: one directory, nothing else run.
  const std::string odd = dir + "/with blank; touch '" + dir + "/injected' *";
  // The checks below show that the whole string reached the file system as one name: no "with"
  // directory and no "injected" file appear.
  EXPECT_EQ(brix::mkdir_s(odd), 0);
  EXPECT_TRUE(fs::is_directory(odd));
  EXPECT_FALSE(fs::exists(dir + "/injected"));
  EXPECT_FALSE(fs::exists(dir + "/with"));

  // An empty name fails, as does a regular file, whether it is the target itself or a parent in
  // the path.
  EXPECT_NE(brix::mkdir_c(""), 0);
  touch(dir + "/plain");
  EXPECT_NE(brix::mkdir(dir + "/plain"), 0);
  EXPECT_NE(brix::mkdir(dir + "/plain/sub"), 0);

  // Only the directories above the last component are made; the file itself is not created.
  EXPECT_EQ(brix::makeParentDir(dir + "/p/q/file.txt"), 0);
  EXPECT_TRUE(fs::is_directory(dir + "/p/q"));
  EXPECT_FALSE(fs::exists(dir + "/p/q/file.txt"));
}

// Relative names resolve against the working directory, which is restored before the checks.
TEST_F(PathUtilsFs, MkdirRelativePath) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(brix::mkdir("rel/sub"), 0);
  EXPECT_EQ(brix::mkdir("./dot/../dot2"), 0);
  fs::current_path(old);
  EXPECT_TRUE(fs::is_directory(dir + "/rel/sub"));
  EXPECT_TRUE(fs::is_directory(dir + "/dot2"));
}

// The link inside the tree is removed as a link, so the directory it points to keeps its contents.
TEST_F(PathUtilsFs, CleandirRemovesTreeButNotLinkTargets) {
  ASSERT_EQ(brix::mkdir(dir + "/t/x/y"), 0);
  touch(dir + "/t/x/y/f");
  ASSERT_EQ(brix::mkdir(dir + "/keep"), 0);
  touch(dir + "/keep/precious");
  fs::create_directory_symlink(dir + "/keep", dir + "/t/link");
  EXPECT_EQ(brix::cleandir(dir + "/t"), 0);
  EXPECT_FALSE(fs::exists(dir + "/t"));
  EXPECT_TRUE(fs::exists(dir + "/keep/precious"));
  EXPECT_EQ(brix::cleandir(dir + "/never"), 0);  // absent is no error
  const std::string odd = dir + "/a *";
  ASSERT_EQ(brix::mkdir(odd), 0);
  ASSERT_EQ(brix::mkdir(dir + "/a b"), 0);
  EXPECT_EQ(brix::cleandir(odd), 0);
  EXPECT_TRUE(fs::exists(dir + "/a b"));  // the wildcard was not expanded
}

// The directory listing includes "." and ".."; the order is not fixed, hence the sorting. A
// missing directory gives empty lists.
TEST_F(PathUtilsFs, Listings) {
  touch(dir + "/f1");
  touch(dir + "/f2");
  ASSERT_EQ(brix::mkdir(dir + "/d1"), 0);
  auto files = brix::filesInDir(dir);
  auto dirs = brix::dirsInDir(dir);
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(files, (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(dirs, (std::vector<std::string>{".", "..", "d1"}));
  auto empty = brix::dirsInDir(dir + "/d1");
  std::sort(empty.begin(), empty.end());
  EXPECT_EQ(empty, (std::vector<std::string>{".", ".."}));
  EXPECT_TRUE(brix::filesInDir(dir + "/d1").empty());
  EXPECT_TRUE(brix::filesInDir(dir + "/missing").empty());
  EXPECT_TRUE(brix::dirsInDir(dir + "/missing").empty());
}

// Places are joined to the name with a plain "/", so "p2/" shows up as "p2//f.txt" in the trace;
// with the flag set, each place tried prints "index : path OK" or "NO".
TEST_F(PathUtilsFs, FindInPlaces) {
  ASSERT_EQ(brix::mkdir(dir + "/p1"), 0);
  ASSERT_EQ(brix::mkdir(dir + "/p2"), 0);
  ASSERT_EQ(brix::mkdir(dir + "/p3"), 0);
  touch(dir + "/p1/f.txt");
  touch(dir + "/p3/f.txt");
  const std::vector<std::string> places{dir + "/p1", dir + "/p2/", dir + "/p3"};
  testing::internal::CaptureStdout();
  const auto found = brix::findInPlaces("f.txt", places, true);
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(found, (std::vector<std::string>{dir + "/p1/f.txt", dir + "/p3/f.txt"}));
  EXPECT_EQ(trace,
            "0 : " + dir + "/p1/f.txt OK\n1 : " + dir + "/p2//f.txt NO\n2 : " + dir + "/p3/f.txt OK\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(brix::findInPlaces("none", places, false).empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStdout();
  // The first hit in the order of places wins and the search stops there, so p1 is never traced.
  EXPECT_EQ(brix::brixGetMandatoryFile("f.txt", {dir + "/p2", dir + "/p3", dir + "/p1"}), dir + "/p3/f.txt");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "0 : " + dir + "/p2/f.txt NO\n1 : " + dir + "/p3/f.txt OK\n");
}

// The final listing numbers places from 1 and labels the ones equal to brixdir and userbrixdir by
// their role; the rest are local directories.
TEST_F(PathUtilsFs, MandatoryFileMissingStopsWithError) {
  brix::brixdir = "/opt/brix";
  brix::userbrixdir = dir + "/user";
  const std::vector<std::string> places{"/opt/brix", dir + "/user", dir};
  const std::string expected =
      "0 : /opt/brix/none.dat NO\n1 : " + dir + "/user/none.dat NO\n2 : " + dir +
      "/none.dat NO\nError: mandatory file none.dat not found in one of the following "
      "places:\n  1 : built-in library\n  2 : user repository $USERBRIXDIR: " +
      dir + "/user\n  3 : local directory: " + dir + "\n\n";
  // The listing itself goes to standard output: check it in a child whose output we capture.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);  // route standard output to the stream the death test reads
        brix::brixGetMandatoryFile("none.dat", places);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq(expected));
  // The death test ran in a child process, so clearing here restores the globals for later tests.
  brix::brixdir.clear();
  brix::userbrixdir.clear();
}

// The flag is a file named brixstopiterations in outputDir: set creates it empty or truncates it,
// and unset removes it.
TEST_F(PathUtilsFs, FileFlagsLiveInTheOutputDirectory) {
  const std::string saved = brix::outputDir;
  brix::outputDir = dir + "/";
  EXPECT_FALSE(brix::getFileFlag(brix::kStopIterationsFlag));
  brix::setFileFlag(brix::kStopIterationsFlag);
  EXPECT_TRUE(fs::exists(dir + "/brixstopiterations"));
  EXPECT_EQ(fs::file_size(dir + "/brixstopiterations"), 0u);
  EXPECT_TRUE(brix::getFileFlag(brix::kStopIterationsFlag));
  std::ofstream(dir + "/brixstopiterations") << "content";
  brix::setFileFlag(brix::kStopIterationsFlag);  // emptied when it exists
  EXPECT_EQ(fs::file_size(dir + "/brixstopiterations"), 0u);
  brix::unsetFileFlag(brix::kStopIterationsFlag);
  EXPECT_FALSE(brix::getFileFlag(brix::kStopIterationsFlag));
  brix::unsetFileFlag(brix::kStopIterationsFlag);  // absent: nothing happens
  brix::outputDir = saved;
}

// Feeds standard input from a string for the prompt.
bool answer(const std::string& input, std::string& prompted) {
  // Standard output is captured so that each re-prompt can be counted; the old buffer is put back
  // and the stream flags are cleared, because reaching the end of the string leaves std::cin
  // failed.
  std::istringstream in(input);
  auto* old = std::cin.rdbuf(in.rdbuf());
  testing::internal::CaptureStdout();
  const bool result = brix::yesOrNo();
  prompted = testing::internal::GetCapturedStdout();
  std::cin.rdbuf(old);
  std::cin.clear();
  return result;
}

// Input is read word by word and matched without regard to case: "yep" and "nah" are refused with
// a prompt each, then "yes" or "N" decides. Running out of input answers no, with one prompt per
// refused word before it.
TEST(Prompt, YesOrNo) {
  struct Case {
    const char* input;
    bool result;
    int asks;
  } cases[] = {{"yes", true, 0},          {"Yes", true, 0}, {"y", true, 0},    {"YES\n", true, 0},
               {"no", false, 0},          {"n", false, 0},  {"No", false, 0},  {"yep yes", true, 1},
               {"maybe nah N", false, 2}, {"", false, 0},   {"what", false, 1}};
  for (const Case& c : cases) {
    std::string prompted;
    EXPECT_EQ(answer(c.input, prompted), c.result) << c.input;
    std::string expected;
    for (int i = 0; i < c.asks; ++i) expected += "Please answer yes or no: ";
    EXPECT_EQ(prompted, expected) << c.input;
  }
}

}  // namespace
