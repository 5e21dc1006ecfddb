// The sample plugin on a small water run writes rays.txt as documented, and the template builds out of
// tree against the installation with one CMake command and loads.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_paths.h"
#include "core/verbosity.h"
#include "plugin_world.h"
#include "support/temp_dir.h"
#include "tracking/tracking_threads.h"

namespace brix {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

int gSteps = 0;
void countStep(Step*) { ++gSteps; }

class SamplePlugin : public brixtest::PluginWorld {
 protected:
  void SetUp() override {
    PluginWorld::SetUp();
    savedOutputDir = outputDir;
    outputDir = out.str();
  }
  void TearDown() override {
    outputDir = savedOutputDir;
    PluginWorld::TearDown();
  }
  brixtest::TempDir out;
  std::string savedOutputDir;
};

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST_F(SamplePlugin, WritesEveryTrackToRaysTxt) {
  loadPluginFiles(BRIX_TEST_SAMPLE_PLUGIN);
  ASSERT_EQ(pluginManager.plugins.size(), 1u);
  EXPECT_FALSE(pluginManager.isThreadSafe());  // it does not declare thread safety
  pluginManager.master.UserHook_step_aft.push_back(countStep);

  // Verbosity 0: silent, and none of its parameters is read.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pluginManager.initPlugins(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  gSteps = 0;
  std::vector<Ray> list{particle({0, 0, -1}, {0, 0, 1}, 100.0, 12345)};
  trackParticles(list);
  pluginManager.closePlugins();

  const std::vector<std::string> rays = lines(out.file("rays.txt"));
  // One line per step (its start point), one for the end of the final step, one empty line.
  ASSERT_EQ(rays.size(), static_cast<std::size_t>(gSteps) + 2);
  EXPECT_EQ(rays.front(), "0 0 -1 100 ");  // global position [cm] and energy [MeV], each field + blank
  EXPECT_EQ(rays.back(), "");
  std::vector<std::array<double, 4>> points;
  for (std::size_t i = 0; i + 1 < rays.size(); ++i) {
    std::istringstream fields(rays[i]);
    std::array<double, 4> p{};
    ASSERT_TRUE(fields >> p[0] >> p[1] >> p[2] >> p[3]) << rays[i];
    EXPECT_EQ(rays[i].back(), ' ');
    points.push_back(p);
  }
  // The final step's end is reported at its start point (the track ends there) with the energy left, 0.
  const auto& last = points[points.size() - 1];
  const auto& before = points[points.size() - 2];
  EXPECT_EQ(last[0], before[0]);
  EXPECT_EQ(last[2], before[2]);
  EXPECT_EQ(last[3], 0.0);
  EXPECT_GT(before[2], 7.0);  // a 100 MeV proton stops near 7.7 cm of water
}

TEST_F(SamplePlugin, TellsItsSetUpAtVerbosityThree) {
  Verbose[kVerbosityPlugin] = 3;
  loadPluginFiles(BRIX_TEST_SAMPLE_PLUGIN);
  ::testing::internal::CaptureStdout();
  pluginManager.initPlugins();
  pluginManager.closePlugins();
  const std::string said = ::testing::internal::GetCapturedStdout();
  Verbose[kVerbosityPlugin] = 0;
  EXPECT_THAT(said, HasSubstr("Plugin user init:\n\n"));
  EXPECT_THAT(said, HasSubstr("OUTPUTDIR = " + out.str() + "\n"));
  EXPECT_THAT(said, HasSubstr("Output file is " + out.str() + "/rays.txt\n"));
  EXPECT_THAT(said, HasSubstr("myFlag = 0\nmyInt = 0\nmyFloat = 1\nmyString = Ciao\nmyVec = 0 0 0\n"));
  EXPECT_THAT(said, HasSubstr("Particles trajectories have been saved to file: " + out.str() + "/rays.txt\n"));
}

// What a plugin author does: copy the template, build it with one command against the installation,
// and load it. The author's own source here also parses text with the input toolkit and uses the colour
// strings that the installed kit carries.
TEST(PluginTemplate, BuildsOutOfTreeAndLoads) {
  brixtest::TempDir work;
  const fs::path tmpl = fs::path(work.str()) / "myplugin";
  fs::copy(std::string(BRIX_TEST_BRIXDIR) + "/plugin-kit/template", tmpl, fs::copy_options::recursive);
  brixtest::writeFile((tmpl / "toolkit_use.cpp").string(),
                      "#include <cstring>\n"
                      "#include \"brix_xfunc.h\"\n"
                      "#include \"core/colors.h\"\n"
                      "#include \"input/parsed_block.h\"\n"
                      "extern \"C\" double myplugin_parse(const char* text, char* color) {\n"
                      "  brix::ParsedBlock root;\n"
                      "  root.init(\"text\", text, 1, 0);\n"
                      "  double v = 0;\n"
                      "  if (root.getParam(\"dose\", v, -1.0, 1) != 0) return -2;\n"
                      "  brix::enableOutputColoring();\n"
                      "  std::strcpy(color, brix::greencolor);\n"
                      "  return v;\n"
                      "}\n");
  {
    std::ofstream cmake(tmpl / "CMakeLists.txt", std::ios::app);
    cmake << "target_sources(myplugin PRIVATE toolkit_use.cpp)\n";
  }
  const std::string cmd = std::string("cd '") + tmpl.string() + "' && '" + BRIX_TEST_CMAKE + "' -DBRIXDIR='" +
                          BRIX_TEST_BRIXDIR + "' -P build_plugin.cmake > build.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << std::ifstream(tmpl / "build.log").rdbuf();
  const fs::path lib = tmpl / "build" / "libmyplugin.so";
  ASSERT_TRUE(fs::exists(lib));

  setenv("BRIXPLUGINS", lib.c_str(), 1);
  std::vector<std::string> savedPath = searchPath;
  searchPath.clear();
  PluginManager pm;
  ::testing::internal::CaptureStdout();
  pm.loadPlugins();
  ::testing::internal::GetCapturedStdout();
  unsetenv("BRIXPLUGINS");
  searchPath = savedPath;
  ASSERT_EQ(pm.plugins.size(), 1u);
  EXPECT_EQ(pm.master.UserHook_init.size(), 1u);
  EXPECT_EQ(pm.master.UserHook_step_aft.size(), 1u);
  EXPECT_EQ(pm.master.UserHook_step_final.size(), 1u);
  EXPECT_EQ(pm.master.UserHook_close.size(), 1u);
  auto parse = reinterpret_cast<double (*)(const char*, char*)>(dlsym(pm.plugins[0]->handle, "myplugin_parse"));
  ASSERT_NE(parse, nullptr);
  char color[32] = {};
  EXPECT_EQ(parse("a = 1\ndose = 2.5\n", color), 2.5);
  EXPECT_EQ(std::string(color), "\033[0;32m");
  EXPECT_EQ(parse("dose = lots", color), -2);
}

}  // namespace
}  // namespace brix
