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
#include "core/primary_counters.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "plugins/embedding_api.h"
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

// A library that others could swap (the file, its folder or any folder above it writable by others) is
// never opened, not even to see whether it is a plugin (its constructor would run): it is refused with one
// error naming the place to fix (no "skipped" warning before a stop) and the run stops with the failure
// report, whether BRIXPLUGINS or the search path named it. A
// folder with the sticky bit, as /tmp, is safe: others cannot replace what they do not own there.
TEST_F(PluginLoading, LibrariesOthersCouldSwapAreNeverOpenedAndStopTheRun) {
  brixtest::TempDir dir;
  const fs::path root = fs::path(dir.str());
  const fs::path marker = root / "constructor-ran";
  setenv("BRIX_FIXTURE_MARKER", marker.c_str(), 1);
  struct Case {
    std::string name;
    std::string folder;     // where the library goes, below the test folder
    std::string opened;     // the folder given mode 0777 (or 01777 when sticky)
    bool sticky;
    mode_t fileMode;
    bool viaSearchPath;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"listed, open folder", "open", "open", false, 0755, false, true},
      {"listed, file writable by others", "closed", "", false, 0757, false, true},
      {"listed, open folder two levels up", "up/a/b", "up", false, 0755, false, true},
      {"search path, open folder", "sp", "sp", false, 0755, true, true},
      {"search path, open folder above", "spup/lib", "spup", false, 0755, true, true},
      {"listed, sticky folder", "sticky/lib", "sticky", true, 0755, false, false},
      {"search path, sticky folder", "spsticky", "spsticky", true, 0755, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root / c.folder;
    fs::create_directories(folder);
    const fs::path lib = folder / "marker.so";
    fs::copy_file(fixture("marker"), lib, fs::copy_options::overwrite_existing);
    chmod(lib.c_str(), c.fileMode);
    if (!c.opened.empty()) chmod((root / c.opened).c_str(), c.sticky ? 01777 : 0777);
    fs::remove(marker);
    const std::string item = c.viaSearchPath ? std::string() : lib.string();
    if (c.viaSearchPath) brix::searchPath = {folder.string()};
    const std::string named = fs::canonical(lib).string();
    if (c.refused) {
      const std::string report = "Please solve the problems or remove the non-working plugins indicated here below:\n\t" +
                                 lib.string() + "\n";
      EXPECT_EXIT(loadInChild(item, 0), ExitedWithCode(1),
                  AllOf(HasSubstr("Error: plugin " + named + " is refused and not opened: "),
                        HasSubstr(" is writable by others, who could replace the library with code of their own "
                                  "(chmod o-w "),
                        HasSubstr(report), Not(HasSubstr("skipped")), Not(HasSubstr("Warning"))));
      EXPECT_FALSE(fs::exists(marker)) << "the library was opened";
    } else {
      brix::PluginManager pm;
      ::testing::internal::CaptureStderr();
      load(pm, item, 0);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      ASSERT_EQ(pm.plugins.size(), 1u);
      EXPECT_EQ(pm.plugins[0]->path, named);
      EXPECT_TRUE(fs::exists(marker));
    }
    brix::searchPath.clear();
    if (!c.opened.empty()) chmod((root / c.opened).c_str(), 0755);
  }
  unsetenv("BRIX_FIXTURE_MARKER");
}

// A plugin of the search path that fails its hand-shake stops the run like a listed one; a library there
// that is no plugin at all (no Plugin_loaded) is passed over.
TEST_F(PluginLoading, ASearchPathPluginThatFailsItsHandShakeStopsTheRun) {
  brixtest::TempDir dir;
  const fs::path folder = fs::path(dir.str());
  fs::copy_file(fixture("not_a_plugin"), folder / "other.so");
  fs::copy_file(fixture("wrong_version"), folder / "old.so");
  brix::searchPath = {folder.string()};
  EXPECT_EXIT(loadInChild("", 0), ExitedWithCode(1),
              AllOf(HasSubstr("\tPlugin   version 1.96\n"),
                    HasSubstr("indicated here below:\n\t" + (folder / "old.so").string() + "\n\n"),
                    Not(HasSubstr("other.so"))));
}

// Once plugins are loaded the next particle takes UID 0; a second load after particles were made does not
// restart the count, so that no UID repeats.
TEST_F(PluginLoading, ParticleUidsStartAtZeroOncePluginsLoad) {
  const std::uint64_t saved = brix::lastRayUID;
  brix::lastRayUID = brix::kNoRayUIDYet;  // the counter of a run that has made no particle
  brix::PluginManager pm;
  load(pm, fixture("hooks_a"), 0);
  EXPECT_EQ(brix::newRayUID(), 0u);
  EXPECT_EQ(brix::newRayUID(), 1u);
  brix::PluginManager again;
  load(again, fixture("hooks_b"), 0);
  EXPECT_EQ(brix::newRayUID(), 2u);
  brix::lastRayUID = saved;
}

// The embedding interface's close runs the close hooks and marks the plugins closed, so that the engine's
// own orderly stop does not run them a second time; it returns 1 as documented.
TEST_F(PluginLoading, EmbeddingCloseRunsEveryCloseHookOnce) {
  brix::pluginManager.clear();
  ASSERT_EQ(brixInit(BRIX_TEST_BRIXDIR), 0);
  setenv("BRIXPLUGINS", (fixture("hooks_a") + "," + fixture("hooks_b")).c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(brixLoadPlugin(), 0);
  EXPECT_EQ(brixPlugin_close(), 1);
  brix::pluginManager.closePlugins();  // what halt does at the end of the program
  EXPECT_EQ(brixPlugin_close(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "close a\nclose b\n");
  EXPECT_TRUE(brix::pluginManager.closed());
  brix::pluginManager.clear();
  EXPECT_EQ(brixClose(), 0);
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
