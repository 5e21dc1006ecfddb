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

#include "beam/pencil_beams.h"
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

// Loads the plugin library lib into pm as a run does when BRIXPLUGINS names it (and no search path).
void loadOutOfTreePlugin(PluginManager& pm, const fs::path& lib) {
  setenv("BRIXPLUGINS", lib.c_str(), 1);
  std::vector<std::string> savedPath = searchPath;
  searchPath.clear();
  ::testing::internal::CaptureStdout();
  pm.loadPlugins();
  ::testing::internal::GetCapturedStdout();
  unsetenv("BRIXPLUGINS");
  searchPath = savedPath;
}

// The plugin built from all_hooks_plugin.cpp defines every hook and custom-region function brix_xfunc.h
// documents, with the header's signatures: the engine finds each one of them when it loads the plugin.
void expectEveryDocumentedHookFound(const fs::path& lib) {
  SCOPED_TRACE(lib.string());
  PluginManager pm;
  loadOutOfTreePlugin(pm, lib);
  ASSERT_EQ(pm.plugins.size(), 1u);
  EXPECT_TRUE(pm.plugins[0]->threadSafe);  // isPluginThreadSafe
  const MasterPlugin& m = pm.master;
#define BRIX_EXPECT_FOUND(list) EXPECT_EQ(m.list.size(), 1u) << #list;
  BRIX_EXPECT_FOUND(UserHook_init) BRIX_EXPECT_FOUND(UserHook_close) BRIX_EXPECT_FOUND(UserHook_initScorers)
  BRIX_EXPECT_FOUND(Plugin_beforeTracingRays) BRIX_EXPECT_FOUND(Plugin_afterTracingRays)
  BRIX_EXPECT_FOUND(UserHook_step_initial) BRIX_EXPECT_FOUND(UserHook_step_aft) BRIX_EXPECT_FOUND(UserHook_Edep_Scorer)
  BRIX_EXPECT_FOUND(UserHook_region_boundary_crossing) BRIX_EXPECT_FOUND(UserHook_step_final)
  BRIX_EXPECT_FOUND(UserHook_stepLimiter) BRIX_EXPECT_FOUND(UserHook_mcs_bfr) BRIX_EXPECT_FOUND(UserHook_mcs_aft)
  BRIX_EXPECT_FOUND(UserHook_mcs_theta) BRIX_EXPECT_FOUND(UserHook_Ionisation) BRIX_EXPECT_FOUND(UserHook_fluc)
  BRIX_EXPECT_FOUND(UserHook_Mass_Attenuation) BRIX_EXPECT_FOUND(UserHook_dint_Sigma)
  BRIX_EXPECT_FOUND(UserHook_dint_event) BRIX_EXPECT_FOUND(UserHook_Edistrib)
  BRIX_EXPECT_FOUND(UserHook_Source_getPBinfo) BRIX_EXPECT_FOUND(UserHook_Source_getParticles)
  BRIX_EXPECT_FOUND(UserHook_Source_verbose) BRIX_EXPECT_FOUND(UserHook_RBEManager_init)
  BRIX_EXPECT_FOUND(UserHook_RBEManager_calculateRBE) BRIX_EXPECT_FOUND(Plugin_initPBContext)
  BRIX_EXPECT_FOUND(Plugin_closePBContext) BRIX_EXPECT_FOUND(UserHook_detour) BRIX_EXPECT_FOUND(UserHook_Zork_takeStep)
  BRIX_EXPECT_FOUND(UserHook_Zork_doDiscreteInteractionEvent)
  BRIX_EXPECT_FOUND(UserHook_RBEManager_scoreEnergyDeposition) BRIX_EXPECT_FOUND(Plugin_shareBuffer)
  BRIX_EXPECT_FOUND(Plugin_obtainBuffer) BRIX_EXPECT_FOUND(CustomRegion_name)
  BRIX_EXPECT_FOUND(CustomRegion_description) BRIX_EXPECT_FOUND(CustomRegion_info) BRIX_EXPECT_FOUND(CustomRegion_init)
  BRIX_EXPECT_FOUND(CustomRegion_numDebug) BRIX_EXPECT_FOUND(CustomRegion_spraySurface)
  BRIX_EXPECT_FOUND(CustomRegion_isInside) BRIX_EXPECT_FOUND(CustomRegion_straightLineHitsSurface)
#undef BRIX_EXPECT_FOUND
  // The user source's beam arrives in the documented layout.
  int n = 0;
  PBinfo* beams = nullptr;
  m.UserHook_Source_getPBinfo[0](&n, &beams);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(beams[0].FID, 0u);
  EXPECT_EQ(beams[0].PBID, 1u);
  EXPECT_EQ(beams[0].nprim, 10u);
  EXPECT_EQ(beams[0].N, 10.0f);
}

// What a plugin author does: copy the template, build it with one command against the installation,
// and load it. The author's own source here also parses text with the input toolkit and uses the colour
// strings that the installed kit carries. Beside it, in the same build (the kit's interface is compiled
// once), a plugin defining every hook the header documents builds with warnings as errors (the header's
// declarations make the compiler check each definition's signature) and loads with every hook found. The
// kit's CMake packages answer to their version: 0.1 is found, a later minor or major version is not.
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
  fs::copy_file(std::string(BRIX_TEST_FIXTURE_SOURCES) + "/all_hooks_plugin.cpp", tmpl / "all_hooks_plugin.cpp");
  {
    std::ofstream cmake(tmpl / "CMakeLists.txt", std::ios::app);
    cmake << "target_sources(myplugin PRIVATE toolkit_use.cpp)\n"
             "brix_add_plugin(allhooks all_hooks_plugin.cpp)\n"
             "target_compile_options(allhooks PRIVATE -Wall -Wextra -Werror)\n"
             "foreach(probe \"BrixXfunc 0.2\" \"BrixXfunc 1.0\" \"BrixEngine 0.2\" \"BrixEngine 0.1\")\n"
             "  string(REPLACE \" \" \";\" args \"${probe}\")\n"
             "  list(GET args 0 package)\n"
             "  find_package(${args} QUIET PATHS \"${BRIXDIR}/plugin-kit\" NO_DEFAULT_PATH)\n"
             "  message(STATUS \"find_package(${probe}): ${${package}_FOUND}\")\n"
             "endforeach()\n";
  }
  const std::string cmd = std::string("cd '") + tmpl.string() + "' && '" + BRIX_TEST_CMAKE + "' -DBRIXDIR='" +
                          BRIX_TEST_BRIXDIR + "' -P build_plugin.cmake > build.log 2>&1";
  const int status = std::system(cmd.c_str());
  std::stringstream log;
  log << std::ifstream(tmpl / "build.log").rdbuf();
  ASSERT_EQ(status, 0) << log.str();
  for (const char* found : {"find_package(BrixXfunc 0.2): 0", "find_package(BrixXfunc 1.0): 0",
                            "find_package(BrixEngine 0.2): 0", "find_package(BrixEngine 0.1): 1"})
    EXPECT_THAT(log.str(), HasSubstr(found));
  const fs::path lib = tmpl / "build" / "libmyplugin.so";
  ASSERT_TRUE(fs::exists(lib));

  PluginManager pm;
  loadOutOfTreePlugin(pm, lib);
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

  expectEveryDocumentedHookFound(tmpl / "build" / "liballhooks.so");
}


}  // namespace
}  // namespace brix
