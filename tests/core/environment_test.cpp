// Installation environment and the settings file $HOME/.brixrc.
#include "core/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/settings_file_lines.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using brixtest::readFile;
using brixtest::TempDir;
using brixtest::writeFile;

// Sets an environment variable for the life of the object and puts the old state back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary home directory for every settings-file test.
struct SettingsFile : ::testing::Test {
  TempDir home;
  ScopedEnv env{"HOME", home.str().c_str()};
  std::string rc() const { return home.file(".brixrc"); }
  // Rewrites the settings and returns what it printed on standard output.
  std::string set(const std::string& name, const std::string& value, int expected = 0) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(setEnvVariable(name, value), expected);
    return ::testing::internal::GetCapturedStdout();
  }
};

// The user's blank line stays: only the program's own lines change.
TEST_F(SettingsFile, RepeatedSettingBecomesOneLineAndTheListingShowsTheOldLines) {
  writeFile(rc(), "export BRIX_MAX_THREADS=4\n\nexport BRIX_MAX_THREADS=6\n");
  const std::string out = set("BRIX_MAX_THREADS", "8");
  EXPECT_EQ(readFile(rc()), "export BRIX_MAX_THREADS=8\n\n");
  EXPECT_EQ(out,
            "Brix configuration file in $HOME directory:\n"
            "[   0] export BRIX_MAX_THREADS=4\n"
            "[   1] export BRIX_MAX_THREADS=6\n");
}

TEST_F(SettingsFile, MissingFileIsCreatedWithTheNewLineOnly) {
  const std::string out = set("BRIX_GPU_AVAILABLE", "0");
  EXPECT_EQ(readFile(rc()), "export BRIX_GPU_AVAILABLE=0\n");
  EXPECT_EQ(out, "Brix configuration file in $HOME directory:\n");
}

TEST_F(SettingsFile, OtherLinesStayAndOnlyTheExactNameIsReplaced) {
  writeFile(rc(),
            "# my settings\r\n"
            "   export PATH=/opt/bin:$PATH\r\n"
            "export BRIX_MAX_THREADS_OLD=2\r\n"
            "#export BRIX_MAX_THREADS=3\r\n"
            "export  BRIX_MAX_THREADS = 4\r\n"
            "\r\n"
            "alias ll='ls -l'\r\n");
  set("BRIX_MAX_THREADS", "12");
  EXPECT_EQ(readFile(rc()),
            "# my settings\r\n"
            "   export PATH=/opt/bin:$PATH\r\n"
            "export BRIX_MAX_THREADS_OLD=2\r\n"
            "#export BRIX_MAX_THREADS=3\r\n"
            "export BRIX_MAX_THREADS=12\n"
            "\r\n"
            "alias ll='ls -l'\r\n");
  // A second name is appended at the end.
  set("BRIX_FORCE_RESOURCE_SCAN", "0");
  EXPECT_EQ(readFile(rc()).substr(readFile(rc()).rfind("alias")),
            "alias ll='ls -l'\r\nexport BRIX_FORCE_RESOURCE_SCAN=0\n");
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFileWhole) {
  const std::string old = "export BRIX_MAX_THREADS=4\nexport OTHER=1\n";
  writeFile(rc(), old);
  // The new file cannot be created: its name is taken by a directory.
  std::filesystem::create_directory(rc() + ".tmp" + std::to_string(::getpid()));
  ::testing::internal::CaptureStderr();
  set("BRIX_MAX_THREADS", "8", 3);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("left unchanged"), std::string::npos);
  EXPECT_EQ(readFile(rc()), old);
}

TEST_F(SettingsFile, UnreadableSettingsAreLeftAlone) {
  std::filesystem::create_directory(rc());  // exists, but is no file that can be read
  ::testing::internal::CaptureStderr();
  set("BRIX_MAX_THREADS", "8", 6);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot be read"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(rc()));
}

TEST_F(SettingsFile, SymbolicLinkIsKeptAndItsTargetRewritten) {
  const std::string target = home.file("dotfiles_brixrc");
  writeFile(target, "export A=1\n");
  std::filesystem::create_symlink(target, rc());
  set("BRIX_MAX_THREADS", "8");
  EXPECT_TRUE(std::filesystem::is_symlink(rc()));
  EXPECT_EQ(readFile(target), "export A=1\nexport BRIX_MAX_THREADS=8\n");
}

TEST_F(SettingsFile, PermissionsOfTheOldFileAreKept) {
  writeFile(rc(), "export A=1\n");
  ::chmod(rc().c_str(), 0600);
  set("BRIX_MAX_THREADS", "8");
  struct stat st {};
  ASSERT_EQ(::stat(rc().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsFile, RefusedWithoutHomeOrWithALineEndInTheValue) {
  writeFile(rc(), "export A=1\n");
  ::testing::internal::CaptureStderr();
  set("BRIX_MAX_THREADS", "8\nrm -rf x", 2);
  EXPECT_EQ(readFile(rc()), "export A=1\n");
  {
    ScopedEnv noHome("HOME", nullptr);
    set("BRIX_MAX_THREADS", "8", 1);
  }
  {
    ScopedEnv emptyHome("HOME", "");
    set("BRIX_MAX_THREADS", "8", 1);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("HOME is not set"), std::string::npos);
  EXPECT_EQ(readFile(rc()), "export A=1\n");
}

// Lines a shell may stop at when it sources the file are kept as they are, and named (file and line) in a
// warning; settings, comments and blank lines pass quietly.
TEST_F(SettingsFile, ForeignLinesAreKeptAndNamed) {
  const std::string text = "# mine\n\nexport A='x y'\n garbage (((\nexport B=\"$HOME/b\"\nalias ll='ls -l'\n";
  writeFile(rc(), text);
  ::testing::internal::CaptureStderr();
  set("BRIX_MAX_THREADS", "8");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Warning: the settings file " + rc() +
                     " holds lines that are neither `export NAME=VALUE` settings, comments nor blank: line 4 "
                     "\" garbage (((\", line 6 \"alias ll='ls -l'\""),
            std::string::npos)
      << err;
  EXPECT_EQ(readFile(rc()), text + "export BRIX_MAX_THREADS=8\n");
  // Settings, comments and blanks only: no warning.
  writeFile(rc(), "# mine\n\nexport A=1\r\n  export B=\"two words\"\n");
  ::testing::internal::CaptureStderr();
  set("BRIX_MAX_THREADS", "8");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Every byte of the user's stays as written, whatever a shell or an editor makes of it; only the lines that
// set the name change (the first becomes the new line, later ones go).
TEST_F(SettingsFile, TheUsersBytesStayAsWritten) {
  const struct {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"blank lines and indentation", "\n  export A=1\n\n\t# c\n", "\n  export A=1\n\n\t# c\nexport BRIX_GPU_AVAILABLE=1\n"},
      {"a lone CR", "export A=1\rexport B=2\n", "export A=1\rexport B=2\nexport BRIX_GPU_AVAILABLE=1\n"},
      {"a NUL", std::string("export A=1\0x\n# z\n", 17), std::string("export A=1\0x\n# z\nexport BRIX_GPU_AVAILABLE=1\n", 45)},
      {"no final line end", "export A=1", "export A=1\nexport BRIX_GPU_AVAILABLE=1\n"},
      {"own lines among the user's", "  # top\n\n  export BRIX_GPU_AVAILABLE=0\r\n\nexport BRIX_GPU_AVAILABLE=5\n# end",
       "  # top\n\nexport BRIX_GPU_AVAILABLE=1\n\n# end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(rc(), c.before);
    ::testing::internal::CaptureStderr();
    set("BRIX_GPU_AVAILABLE", "1");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(rc()), c.after);
    // A control byte in a line is named, shown as such.
    if (c.before.find('\0') != std::string::npos) {
      EXPECT_NE(err.find("line 1 \"export A=1\\x00x\""), std::string::npos) << err;
    }
    if (c.before.find('\r') != std::string::npos && c.before.find("\r\n") == std::string::npos) {
      EXPECT_NE(err.find("line 1 \"export A=1\\x0dexport B=2\""), std::string::npos) << err;
    }
  }
}

// A link is followed to the file it names, relative links from the link's folder; a dangling link makes
// that file, unless its folder does not exist: then nothing is written and the message names both.
TEST_F(SettingsFile, LinksAreFollowedAndDanglingOnesMakeTheirFile) {
  std::filesystem::create_directory(home.file("dotfiles"));
  std::filesystem::create_symlink("dotfiles/rc", rc());
  set("BRIX_GPU_AVAILABLE", "0");
  EXPECT_TRUE(std::filesystem::is_symlink(rc()));
  EXPECT_EQ(readFile(home.file("dotfiles/rc")), "export BRIX_GPU_AVAILABLE=0\n");
  std::filesystem::remove(rc());
  std::filesystem::create_symlink(home.file("no_such_folder/rc"), rc());
  ::testing::internal::CaptureStderr();
  set("BRIX_GPU_AVAILABLE", "0", 3);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write the settings file " + rc() + " (a link to " + home.file("no_such_folder/rc") + ")"),
            std::string::npos)
      << err;
  EXPECT_TRUE(std::filesystem::is_symlink(rc()));
  EXPECT_FALSE(std::filesystem::exists(home.file("no_such_folder")));
}

TEST(SettingsFileLines, OnlySettingsCommentsAndBlanksPass) {
  const struct {
    const char* line;
    bool passes;
  } cases[] = {{"", true},
               {"   \t", true},
               {"# export X=(", true},
               {"export BRIX_GPU_AVAILABLE=1", true},
               {"  export _A1=some/path:$PATH\r", true},
               {"export A=", true},
               {"export A='a b'", true},
               {"export A=\"a $B\"", true},
               {"garbage (((", false},
               {"export A=(1 2)", false},
               {"export A=a b", false},
               {"export A='unclosed", false},
               {"export A=\"x\"y\"", false},
               {"export 1A=1", false},
               {"export A = 1", false},
               {"exportA=1", false},
               {"A=1", false},
               {"export A=1; rm x", false},
               {"export A=`id`", false},
               {"export A=1\rexport B=2", false},
               {"# a\x01b", false}};
  for (const auto& c : cases) EXPECT_EQ(isSettingsFileLine(c.line), c.passes) << "[" << c.line << "]";
}

TEST(EnvironmentVariables, UnsetAndEmptyBothGiveTheEmptyString) {
  ScopedEnv a("BRIX_TEST_UNSET_VARIABLE", nullptr);
  ScopedEnv b("BRIX_TEST_EMPTY_VARIABLE", "");
  ScopedEnv c("BRIX_TEST_SET_VARIABLE", "value 1");
  std::string v = "x";
  getEnvVariable("BRIX_TEST_UNSET_VARIABLE", v);
  EXPECT_EQ(v, "");
  EXPECT_EQ(getEnvVariable("BRIX_TEST_EMPTY_VARIABLE"), "");
  EXPECT_EQ(getEnvVariable("BRIX_TEST_SET_VARIABLE"), "value 1");
}

TEST(EnvironmentVariables, TotalSystemMemoryIsPositive) {
  EXPECT_GT(getTotalSystemMemory(), 16ull * 1024 * 1024);
}

struct InitEnv : ::testing::Test {
  void SetUp() override {
    savedPath = searchPath;
    searchPath = {"/previous"};
  }
  void TearDown() override { searchPath = savedPath; }
  std::vector<std::string> savedPath;
  ScopedEnv brixdirEnv{"BRIXDIR", "/opt/brix"};
  ScopedEnv user{"USERBRIXDIR", nullptr};
  ScopedEnv data{"BRIXDATADIR", nullptr};
  ScopedEnv plugins{"BRIXPLUGINDIR", nullptr};
};

TEST_F(InitEnv, SearchPathPutsTheLastListedDirectoryFirst) {
  TempDir tmp;
  const std::string a = tmp.file("a"), b = tmp.file("b");
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  ScopedEnv list("BRIX_SEARCHPATH", (a + ": " + b + " ::").c_str());
  EXPECT_EQ(initEnv(0, nullptr), 0);
  EXPECT_EQ(searchPath, (std::vector<std::string>{b, a, "/previous"}));
  EXPECT_EQ(brixdir, "/opt/brix");
}

TEST_F(InitEnv, SeparatorsOnlyGiveNoItem) {
  ScopedEnv list("BRIX_SEARCHPATH", "::");
  EXPECT_EQ(initEnv(0, nullptr), 0);
  EXPECT_EQ(searchPath, (std::vector<std::string>{"/previous"}));
}

TEST_F(InitEnv, OptionalDirectoriesAreStoredAndEchoed) {
  ScopedEnv list("BRIX_SEARCHPATH", nullptr);
  ScopedEnv u("USERBRIXDIR", "/home/me/brix");
  ScopedEnv p("BRIXPLUGINDIR", "/opt/plugins");
  ScopedEnv d("BRIXDATADIR", "");
  datadir.clear();
  ::testing::internal::CaptureStdout();
  initEnv(0, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\tUSERBRIXDIR:   /home/me/brix\n\tBRIXPLUGINDIR:   /opt/plugins\n");
  EXPECT_EQ(userbrixdir, "/home/me/brix");
  EXPECT_EQ(plugindir, "/opt/plugins");
  EXPECT_EQ(datadir, "");
}

TEST_F(InitEnv, MissingSearchDirectoryEndsWithStatus255) {
  ScopedEnv list("BRIX_SEARCHPATH", "/no/such/brix/dir");
  EXPECT_EXIT(initEnv(0, nullptr), ::testing::ExitedWithCode(255),
              "Error in extending searchpath: \n\t=> directory \"/no/such/brix/dir\" not found\nCheck environment "
              "variable BRIX_SEARCHPATH = /no/such/brix/dir");
}

TEST_F(InitEnv, MissingOrEmptyBrixdirIsAnErrorStop) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv dir("BRIXDIR", value);
    EXPECT_EXIT(initEnv(0, nullptr), ::testing::ExitedWithCode(1), "");
  }
}

TEST(AddSearchPath, OnlyExistingDirectoriesAreAdded) {
  const auto saved = searchPath;
  searchPath.clear();
  TempDir tmp;
  EXPECT_EQ(addSearchPathDirectory(tmp.str()), 0);
  EXPECT_EQ(addSearchPathDirectory(tmp.file("missing")), -12);
  writeFile(tmp.file("plain"), "x");
  EXPECT_EQ(addSearchPathDirectory(tmp.file("plain")), -12);
  EXPECT_EQ(searchPath, (std::vector<std::string>{tmp.str()}));
  searchPath = saved;
}

// The test harness gives every test both settings: HOME inside the build tree (so no test touches the real
// home directory) and BRIXDIR at the installation directory laid out beside it. A test program started by
// hand has neither, so the check applies where HOME shows the harness started it.
TEST(TestHarness, HomeAndBrixdirBothReachTheTests) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || std::string(home) != std::string(BRIX_TEST_BINARY_DIR) + "/testhome")
    GTEST_SKIP() << "not started by the test harness";
  const char* dir = std::getenv("BRIXDIR");
  ASSERT_NE(dir, nullptr) << "BRIXDIR did not reach the test";
  EXPECT_EQ(std::string(dir), std::string(BRIX_TEST_BRIXDIR));
}

}  // namespace
}  // namespace brix
