// The host side of the GPU engine: loading libBrixGPU from the installation directory, the checks that
// refuse a library that does not match, the record fills and the batch hand-over.
#include "tracking/gpu_engine_glue.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/path_utils.h"
#include "core/primary_counters.h"
#include "geometry/region_manager.h"

using namespace brix;

namespace {

const std::string kEngine = std::string(BRIX_TEST_BRIXDIR) + "/libBrixGPU.so";
const std::string kBadEngine = std::string(BRIX_TEST_BINARY_DIR) + "/testlibs/badversion/libBrixGPU.so";

void loadEngine() {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  bge_loadLibFrom(kEngine);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(GpuEngineGlue, LoadsAndChecksTheInstalledEngine) {
  loadEngine();
  ASSERT_NE(libBrixGPU_handle, nullptr);
  EXPECT_NE(pbge_gpuSetup, nullptr);
  EXPECT_NE(bgeResetScorerFn, nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(bge_structuresConsistencyCheck(), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("\tstructures are equal? YES"), std::string::npos);
  // The engine reports the same record sizes as this program.
  auto* size = reinterpret_cast<bge_recordSize_t*>(dlsym(libBrixGPU_handle, "bge_recordSize"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size("RunProperties_s"), 608u);
  EXPECT_EQ(size("RayGPU_s"), 136u);
  EXPECT_EQ(size("Region_s"), 20640u);
  EXPECT_EQ(size("GeometryLayout_s"), 472u);
  EXPECT_EQ(size("unknown"), 0u);
}

TEST(GpuEngineGlue, RefusesALibraryOfAnotherInterfaceVersion) {
  ASSERT_TRUE(file_exists(kBadEngine)) << kBadEngine;
  EXPECT_EXIT(bge_loadLibFrom(kBadEngine), ::testing::ExitedWithCode(1),
              "Error: the GPU engine .*libBrixGPU.so does not match this brix: its interface version is 999, this "
              "brix needs 1");
}

TEST(GpuEngineGlue, RefusesAFileThatIsNoLibrary) {
  char dir[] = "/tmp/brix_glue_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/libBrixGPU.so";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("not a library\n", f);
  std::fclose(f);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        bge_loadLibFrom(path);
      },
      ::testing::ExitedWithCode(1), "error: ");
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(GpuEngineGlue, EmptyInstallationDirectoryAndMissingSymbols) {
  const std::string saved = brixdir;
  void* handle = libBrixGPU_handle;
  brixdir.clear();
  libBrixGPU_handle = nullptr;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(bge_loadLib(), 1);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("[NOT FOUND]"), std::string::npos);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        bge_timeHandshake();
      },
      ::testing::ExitedWithCode(1), "BGE: cannot get function bge_timeHandshake");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        bge_setRunProperties();
      },
      ::testing::ExitedWithCode(1), "BGE: cannot get function");
  brixdir = saved;
  libBrixGPU_handle = handle;
}

TEST(GpuEngineGlue, RegionCopiesAndBatchHandOver) {
  loadEngine();
  ASSERT_NE(libBrixGPU_handle, nullptr);
  const auto savedRegions = regManager.regions;
  regManager.regions.resize(2);
  regManager.regions[0].ID = "Room";
  regManager.regions[1].ID = "Box";
  regManager.regions[1].ireg = 1;
  bge_updateRegions();
  ASSERT_NE(runProPtr, nullptr);
  EXPECT_EQ(runProPtr->Nreg, 2);
  EXPECT_EQ(runProPtr->iregPhantom, -1);  // no region "Phantom"
  EXPECT_EQ(runProPtr->regions, &bgeRegions);
  EXPECT_EQ(bgeRegions[1].ireg, 1);
  regManager.regions[1].ID = "Phantom";
  bge_updateRegions();
  EXPECT_EQ(runProPtr->iregPhantom, 1);
  regManager.regions = savedRegions;

  // Three pencil beams of 100, 0 and 50 primaries in the batch.
  const auto savedJnprim = jnprim;
  const auto savedJpbs = batchJpbs;
  jnprim = {7, 100, 0, 50};
  batchJpbs = {1, 2, 3};
  std::vector<RayGPU> list(3);
  bge_preparePrimaryList(list);
  EXPECT_EQ(batchJnprim, (std::vector<uint64_t>{100, 0, 50}));
  EXPECT_EQ(runProPtr->primaryList, &list);
  EXPECT_EQ(runProPtr->npb, 3);
  EXPECT_EQ(runProPtr->jpbFilled, -1);
  EXPECT_EQ(runProPtr->jnprim, &batchJnprim);
  jnprim = savedJnprim;
  batchJpbs = savedJpbs;
}
