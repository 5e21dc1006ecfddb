// Finding, opening and accepting plugins: the fixture plugins (a good one, one built for another interface
// version, one without the version entry, a custom region without its inside test, ...) give the
// documented lines and statuses; a file reached twice is loaded once; unsafe files are skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "plugins/plugin_manager.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

std::string fixture(const std::string& name) { return std::string(BRIX_TEST_FIXTURE_PLUGINS) + "/" + name + ".so"; }

class PluginLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    brix::disableOutputColoring();
    savedPath = brix::searchPath;
    savedVerbosity = brix::Verbose[brix::kVerbosityPlugin];
    brix::searchPath.clear();
    unsetenv("BRIXPLUGINS");
  }
  void TearDown() override {
    brix::searchPath = savedPath;
    brix::Verbose[brix::kVerbosityPlugin] = savedVerbosity;
    unsetenv("BRIXPLUGINS");
  }
  // Loads with the given BRIXPLUGINS and plugin verbosity; returns standard output.
  std::string load(brix::PluginManager& pm, const std::string& list, int verbosity) {
    setenv("BRIXPLUGINS", list.c_str(), 1);
    brix::Verbose[brix::kVerbosityPlugin] = verbosity;
    ::testing::internal::CaptureStdout();
    pm.loadPlugins();
    return ::testing::internal::GetCapturedStdout();
  }
  // In a death-test child: standard output joins standard error, so one matcher sees both.
  static void loadInChild(const std::string& list, int verbosity) {
    dup2(2, 1);
    setenv("BRIXPLUGINS", list.c_str(), 1);
    brix::Verbose[brix::kVerbosityPlugin] = verbosity;
    brix::PluginManager pm;
    pm.loadPlugins();
    std::exit(0);
  }

  std::vector<std::string> savedPath;
  int savedVerbosity = 0;
};

TEST_F(PluginLoading, AGoodPluginIsAcceptedWithItsHooksListed) {
  brix::PluginManager pm;
  const std::string out = load(pm, fixture("hooks_a"), 3);
  ASSERT_EQ(pm.plugins.size(), 1u);
  const brix::Plugin& p = *pm.plugins[0];
  EXPECT_TRUE(p.loaded && p.active && p.threadSafe);
  EXPECT_EQ(p.path, fs::canonical(fixture("hooks_a")).string());  // loaded by its real path
  EXPECT_THAT(out, HasSubstr(p.path + " : \t[LOADED]\n\tisThreadSafe: yes\n\tUserHook_init\n\tUserHook_close\n"
                                      "\tUserHook_mcs_theta\n\tUserHook_stepLimiter\n"));
  EXPECT_THAT(out, HasSubstr("PluginManager init:\n"));
  EXPECT_EQ(pm.master.UserHook_init.size(), 1u);
  EXPECT_EQ(pm.master.register_callback.size(), 1u);

  // Verbosity 0: only the header, which the start-up completes with "OK".
  brix::PluginManager quiet;
  EXPECT_EQ(load(quiet, fixture("hooks_b"), 0), "Plugins: ");
  ASSERT_EQ(quiet.plugins.size(), 1u);
  EXPECT_FALSE(quiet.plugins[0]->threadSafe);
}

// Every rejected item of BRIXPLUGINS: its own lines, then the failure report after the search path, and
// exit status 1. The wrong version is found before any other plugin function is called.
TEST_F(PluginLoading, RejectedPluginsGiveTheirLinesAndEndTheRun) {
  brixtest::TempDir dir;
  const std::string text = dir.file("plugin_as_text.so");
  std::ofstream(text) << "not a library\n";
  struct Case {
    std::string item;
    std::vector<std::string> lines;
    std::string never;  // a text that must not appear
  };
  const std::string report =
      "Errors were found with plugins.\n"
      "Please solve the problems or remove the non-working plugins indicated here below:\n\t";
  const std::vector<Case> cases = {
      {fixture("wrong_version"),
       {"\tError: plugin version is not up to date or correct for this version of Brix!\n"
        "\tExpected version 1.97\n\tPlugin   version 1.96\n\n"
        "\tHint: try to recompile the plugin using updated library and header files.\n"},
       "called"},
      {fixture("missing_version"),
       {"\tError: plugin structure not correct!\n"
        "\tTry to recompile the plugin using updated library and header files.\n"
        "\tTo update library and header files, run the command \"brix -update-plugin\" from within the plugin "
        "directory\n"},
       "[LOADED]"},
      {fixture("region_no_inside"),
       {"CustomRegion_init0x", "CustomRegion_numDebug0x0\n",
        "CustomRegionPlugin: missing function CustomRegion_isInside\n"},
       "[LOADED]"},
      {fixture("hooks_a") + " ", {"hooks_a.so  : \t[FILE NOT FOUND]\n"}, "[LOADED]"},
      {text, {"\t[FILE IS NOT SHARED OBJECT]\n" + text + ": "}, "[LOADED]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    std::vector<::testing::Matcher<const std::string&>> all;
    for (const auto& l : c.lines) all.push_back(HasSubstr(l));
    all.push_back(HasSubstr(report + c.item + "\n"));
    all.push_back(Not(HasSubstr(c.never)));
    EXPECT_EXIT(loadInChild(c.item, 3), ExitedWithCode(1), ::testing::AllOfArray(all));
  }
}

// A file reached twice (a repeated item, a link, the search path) is loaded once, by its real path; a
// link is no candidate in the search path, nor a library without Plugin_loaded or a name with a suffix.
TEST_F(PluginLoading, AFileReachedTwiceIsLoadedOnce) {
  brixtest::TempDir dir;
  const fs::path a = fs::path(dir.str()) / "a.so";
  fs::copy_file(fixture("hooks_a"), a);
  fs::create_symlink(a, fs::path(dir.str()) / "link.so");
  fs::copy_file(fixture("not_a_plugin"), fs::path(dir.str()) / "other.so");
  fs::copy_file(fixture("hooks_b"), fs::path(dir.str()) / "b.so.1");
  brix::searchPath = {fs::path(dir.str()).string()};
  brix::PluginManager pm;
  const std::string out = load(pm, a.string() + "," + (fs::path(dir.str()) / "link.so").string() + ",," + a.string(), 1);
  ASSERT_EQ(pm.plugins.size(), 1u);
  EXPECT_EQ(pm.plugins[0]->path, fs::canonical(a).string());
  EXPECT_EQ(pm.master.UserHook_init.size(), 1u);  // its hooks run once
  EXPECT_THAT(out, HasSubstr("Checking " + (fs::path(dir.str()) / "other.so").string() + "\n"));
  EXPECT_THAT(out, Not(HasSubstr("Checking " + (fs::path(dir.str()) / "link.so").string())));
  EXPECT_THAT(out, Not(HasSubstr("b.so.1")));
  EXPECT_THAT(out, HasSubstr("not loaded again"));
}

// A library, or its directory, that others may write is skipped with a warning and does not stop the run.
TEST_F(PluginLoading, PluginsWritableByOthersAreSkipped) {
  brixtest::TempDir dir;
  const fs::path open = fs::path(dir.str()) / "open";
  const fs::path closed = fs::path(dir.str()) / "closed";
  fs::create_directories(open);
  fs::create_directories(closed);
  fs::copy_file(fixture("hooks_a"), open / "a.so");
  fs::copy_file(fixture("hooks_a"), closed / "a.so");
  chmod(open.c_str(), 0777);
  chmod(closed.c_str(), 0755);
  chmod((closed / "a.so").c_str(), 0757);
  brix::PluginManager pm;
  ::testing::internal::CaptureStderr();
  load(pm, (open / "a.so").string() + "," + (closed / "a.so").string(), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(pm.plugins.empty());
  EXPECT_THAT(err, HasSubstr("Warning: plugin " + (open / "a.so").string() + " is skipped: the file or its "
                             "directory is writable by others"));
  EXPECT_THAT(err, HasSubstr("Warning: plugin " + (closed / "a.so").string() + " is skipped"));
  chmod(open.c_str(), 0755);
}

// Custom-region names: trimmed, letters, digits, "_" and "." only, and no two alike.
TEST_F(PluginLoading, CustomRegionNamesAreCheckedAfterLoading) {
  brix::PluginManager pm;
  const std::string out = load(pm, fixture("region_ball"), 3);
  ASSERT_EQ(pm.master.CustomRegion_name.size(), 1u);
  EXPECT_EQ(pm.master.CustomRegion_numDebug[0], nullptr);
  EXPECT_THAT(out, HasSubstr("Custom region[Ball]: a ball of radius 1 cm \n"));

  EXPECT_EXIT(loadInChild(fixture("region_ball") + "," + fixture("region_ball_padded"), 0), ExitedWithCode(1),
              AllOf(HasSubstr("Ball <==> Ball\n"),
                    HasSubstr("duplicated custom region names: remove plugins or redefine codes\n")));
  EXPECT_EXIT(loadInChild(fixture("region_bad_name"), 0), ExitedWithCode(1),
              AllOf(HasSubstr("only alphanumeric characters are allowed in a region name: my-ball\n"),
                    HasSubstr("fix error in the plugin code\n")));
}

// The interface kit's register_callback knows every code the engine sends and refuses any other.
TEST_F(PluginLoading, TheInterfaceRefusesCodesOutsideTheTable) {
  brix::PluginManager pm;
  load(pm, fixture("hooks_a"), 0);  // the 88 codes were registered without complaint
  ASSERT_EQ(pm.plugins.size(), 1u);
  auto* reg = pm.plugins[0]->symbols.register_callback[0];
  for (int code : {27, 70, 213})
    EXPECT_EXIT(reg(code, nullptr), ExitedWithCode(255),
                "")  // the message goes to standard output
        << code;
}

}  // namespace
