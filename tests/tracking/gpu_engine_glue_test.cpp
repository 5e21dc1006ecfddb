// The host side of the GPU engine: loading libBrixGPU from the installation directory, the checks that
// refuse a library that does not match, the record fills and the batch hand-over.
#include "tracking/gpu_engine_glue.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "geometry/region_manager.h"
#include "output/scorer_accumulator.h"
#include "physics/activation_manager.h"
#include "physics/energy_straggling.h"
#include "physics/ionization_detail_manager.h"
#include "physics/mcs.h"
#include "physics/nuclear_inelastic_data.h"
#include "radiobiology/rbe_manager.h"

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
  EXPECT_NE(bgeUpdateScorerAccumulatorsFn, nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(bge_structuresConsistencyCheck(), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("\tstructures are equal? YES"), std::string::npos);
  // The engine reports the same record sizes as this program.
  auto* size = reinterpret_cast<bge_recordSize_t*>(dlsym(libBrixGPU_handle, "bge_recordSize"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size("RunProperties_s"), 624u);
  EXPECT_EQ(size("RayGPU_s"), 136u);
  EXPECT_EQ(size("Region_s"), 20640u);
  EXPECT_EQ(size("GeometryLayout_s"), 472u);
  EXPECT_EQ(size("NuclearTable_s"), 16u);
  EXPECT_EQ(size("unknown"), 0u);
}

TEST(GpuEngineGlue, RefusesALibraryOfAnotherInterfaceVersion) {
  ASSERT_TRUE(file_exists(kBadEngine)) << kBadEngine;
  EXPECT_EXIT(bge_loadLibFrom(kBadEngine), ::testing::ExitedWithCode(1),
              "Error: the GPU engine .*libBrixGPU.so does not match this brix: its interface version is 999, this "
              "brix needs " + std::to_string(kGPUEngineInterfaceVersion));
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
      ::testing::ExitedWithCode(1), "Error: the GPU engine .*/libBrixGPU.so is damaged: it is not a shared library");
  std::remove(path.c_str());
  rmdir(dir);
}

// A copy of the engine cut short anywhere (inside the ELF header, the program headers, a loadable segment or
// the section headers at the end) is refused naming the file before the loader maps it: never a SIGBUS.
TEST(GpuEngineGlue, RefusesALibraryCutShortBeforeTheLoaderMapsIt) {
  std::ifstream in(kEngine, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(whole.size(), 20000u);
  char dir[] = "/tmp/brix_glue_cut_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/libBrixGPU.so";
  // Without section headers (e_shoff and e_shnum 0, as a loader allows) the loadable segments are checked.
  std::string noSections = whole;
  std::fill(noSections.begin() + 40, noSections.begin() + 48, '\0');
  std::fill(noSections.begin() + 60, noSections.begin() + 62, '\0');
  const std::string sectionsBeyond = "its section header table ends at byte [0-9]+, the file has ";
  const struct {
    const std::string* bytes;
    std::size_t size;
    std::string said;
  } cuts[] = {{&whole, 40, "it is not a shared library \\(40 bytes, shorter than an ELF header\\)"},
              {&whole, 64, sectionsBeyond + "64 bytes"},
              {&whole, 20000, sectionsBeyond + "20000 bytes"},
              {&whole, whole.size() - 1, sectionsBeyond + std::to_string(whole.size() - 1) + " bytes"},
              {&noSections, whole.size() / 2,
               "its loadable segment [0-9]+ ends at byte [0-9]+, the file has " + std::to_string(whole.size() / 2)}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.size);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(c.bytes->data(), std::streamsize(c.size));
    EXPECT_EXIT(bge_loadLibFrom(path), ::testing::ExitedWithCode(1),
                "Error: the GPU engine " + path + " is damaged: " + c.said);
  }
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
  // The phantom is found as every other lookup finds it, letter case ignored: its depth-dose sums and
  // exit dump follow it on the device whatever the input's spelling.
  for (const char* id : {"Phantom", "phantom", "PHANTOM"}) {
    regManager.regions[1].ID = id;
    bge_updateRegions();
    EXPECT_EQ(runProPtr->iregPhantom, 1) << id;
  }
  regManager.regions = savedRegions;

  // A batch with three pencil beams of 100, 0 and 50 primaries (beams 1, 2 and 3 of the plan) gives 100, 0,
  // 50 in the order of the batch's beam list, whatever the host held before.
  const auto savedJnprim = jnprim;
  const auto savedJpbs = batchJpbs;
  const auto savedBeams = penbeams_all;
  penbeams_all.assign(4, PencilBeam{});
  const int32_t planned[] = {7, 100, 0, 50};
  for (std::size_t b = 0; b < 4; ++b) penbeams_all[b].nprim = planned[b];
  jnprim = {1, 2, 3, 4, 5};
  batchJpbs = {1, 2, 3};
  std::vector<RayGPU> list(150);
  bge_preparePrimaryList(list);
  EXPECT_EQ(jnprim, (std::vector<uint64_t>{100, 0, 50}));
  EXPECT_EQ(runProPtr->primaryList, &list);
  EXPECT_EQ(runProPtr->npb, 3);
  EXPECT_EQ(runProPtr->jpbFilled, -1);
  EXPECT_EQ(runProPtr->jnprim, &jnprim);
  EXPECT_EQ(runProPtr->batchJpbs, &batchJpbs);
  jnprim = savedJnprim;
  batchJpbs = savedJpbs;
  penbeams_all = savedBeams;
}

// The run's total for the engine's progress line: the delivery's primaries, cut to the user's range of run
// indices when there is one.
TEST(GpuEngineGlue, TotalPrimariesFollowTheTrackedRange) {
  struct Case {
    uint64_t delivered;
    int iprimMin, iprimMax;
    uint64_t tracked;
  };
  const Case cases[] = {
      {1000, -1, -1, 1000},  // no range: the whole delivery
      {1000, 100, -1, 900},  // from index 100 to the end
      {1000, -1, 99, 100},   // up to index 99
      {1000, 10, 19, 10},    // a window inside
      {1000, 990, 5000, 10},  // a last index past the end stops at the end
      {1000, 1000, -1, 0},   // a first index past the end tracks nothing
      {1000, 20, 10, 0},     // an empty window
      {0, -1, -1, 0},        // an empty delivery
  };
  for (const Case& c : cases)
    EXPECT_EQ(trackedPrimaryCount(c.delivered, c.iprimMin, c.iprimMax), c.tracked)
        << c.delivered << " " << c.iprimMin << " " << c.iprimMax;

  // The record after the delivery is cut in batches: two phases of 100 + 50 and 30 primaries, a beam split
  // over two batches, count 180 whatever the cut; a user's last index of 99 leaves 100.
  loadEngine();
  ASSERT_NE(libBrixGPU_handle, nullptr);
  const int savedMax = iprim_max_user;
  deliveryManager = DeliveryManager{};
  deliveryManager.lReport = false;
  deliveryManager.addDeliveryPhase();
  deliveryManager.addPhaseElement(0, 0, 100);
  deliveryManager.addPhaseElement(0, 1, 50);
  deliveryManager.addDeliveryPhase();
  deliveryManager.addPhaseElement(0, 2, 30);
  ::testing::internal::CaptureStdout();
  deliveryManager.splitDeliveryInBatches(70);
  bge_setRunProperties();
  EXPECT_EQ(runProPtr->totalPrimaries, 180u);
  EXPECT_EQ(runProPtr->primariesDispatched, 0u);
  iprim_max_user = 99;
  bge_setRunProperties();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(runProPtr->totalPrimaries, 100u);
  iprim_max_user = savedMax;
  deliveryManager = DeliveryManager{};  // the batch tables point into the phases: none is kept
}

// The main fill hands the engine the host's own tables by address, so host and device read the same
// numbers; a package that is off leaves its fields empty, which the engine replaces by placeholders.
TEST(GpuEngineGlue, RunPropertiesCarryTheHostTables) {
  loadEngine();
  ASSERT_NE(libBrixGPU_handle, nullptr);
  const auto savedVav = VAVLUT;
  const int savedNk = nk, savedNb = nb, savedNcdf = ncdf;
  char* const savedMcs = MCSTAB;
  ActivationManager& am = ActivationManager::GetActivationManager();
  const ActivationManager savedAm = am;
  const bool savedIdActive = ionizationDetailManager.lActive;

  std::vector<char> mcs(kMcsGpuTableBytes, 0);
  MCSTAB = mcs.data();
  VAVLUT.assign(2 * 3 * 4, 0.5f);
  nk = 2;
  nb = 3;
  ncdf = 4;
  am.nCrossSections = 0;  // activation off
  am.csLUT.clear();
  ionizationDetailManager.lActive = false;
  bge_setRunProperties();
  ASSERT_NE(runProPtr, nullptr);
  EXPECT_EQ(runProPtr->MCSTAB, reinterpret_cast<float*>(mcs.data()));
  EXPECT_EQ(runProPtr->VAVLUT, VAVLUT.data());
  EXPECT_EQ(runProPtr->NKVAV, 2);
  EXPECT_EQ(runProPtr->NBVAV, 3);
  EXPECT_EQ(runProPtr->NQVAV, 4);
  EXPECT_EQ(runProPtr->eventLibraryPointers, reinterpret_cast<unsigned char* const*>(getEventLibraryPointers()));
  // The proton nuclear tables: the rows the host read (none before the nuclear package has read them).
  ASSERT_EQ(runProPtr->nuclearTables, bgeNuclearTables);
  for (int k = 0; k < kNuclearTableCount; ++k) {
    int rows = -1;
    EXPECT_EQ(runProPtr->nuclearTables[k].rows, nucTableRowsAsRead(k, rows)) << k;
    EXPECT_EQ(runProPtr->nuclearTables[k].nrows, rows) << k;
    EXPECT_EQ(runProPtr->nuclearTables[k].ncols, 11) << k;
  }
  EXPECT_EQ(runProPtr->activation_Nlut, 0);
  EXPECT_EQ(runProPtr->activationtable, nullptr);
  EXPECT_EQ(runProPtr->lIonizationDetail, 0);
  EXPECT_EQ(runProPtr->IDLUT, nullptr);
  EXPECT_EQ(runProPtr->partSwitchboard, rbeManager.getRBETB_partSwitchboard());
  EXPECT_EQ(runProPtr->influenceMatrix, &influenceMatrix);
  EXPECT_EQ(runProPtr->scorerAccumulator, &scorerAccumulator);

  // Activation with two pathways on a 301-point grid and ionization detail with its delta table.
  am.nCrossSections = 2;
  am.csLUT.assign(2 * 301, 1.f);
  am.lutNumPoints = 301;
  am.materialScorerCSSwitchboard.assign(3 * 6, 0.f);
  am.materialStride = 6;
  am.scorerStride = 6;
  IonizationDetailManager& idm = ionizationDetailManager;
  const IonizationDetailManager savedIdm = idm;
  idm.lActive = true;
  idm.IDLUT.assign(5 * 3, 1.f);
  idm.IDLUT_delta.assign(5 * 4, 2.f);
  idm.nrows = 5;
  idm.Ncol = 3;
  idm.Ncol_delta = 4;
  idm.EminLUT = 1.f;
  idm.EmaxLUT = 100.f;
  idm.fLog2IdxLUT = 0.9f;
  idm.EminLUT_delta = 0.01f;
  idm.mode = 1;
  idm.lDeltarayOnTheFly = true;
  bge_setRunProperties();
  EXPECT_EQ(runProPtr->activation_Nlut, 2);
  EXPECT_EQ(runProPtr->activation_NE, 301);
  EXPECT_EQ(runProPtr->activation_Npar, 6);
  EXPECT_EQ(runProPtr->activation_scorerStride, 6);
  EXPECT_EQ(runProPtr->activationCSLUT, am.csLUT.data());
  EXPECT_EQ(runProPtr->activationtable, am.materialScorerCSSwitchboard.data());
  EXPECT_EQ(runProPtr->lIonizationDetail, 1);
  EXPECT_EQ(runProPtr->IDLUT, idm.IDLUT.data());
  EXPECT_EQ(runProPtr->IDLUT_delta, idm.IDLUT_delta.data());
  EXPECT_EQ(runProPtr->ID_Nrow, 5);
  EXPECT_EQ(runProPtr->ID_Ncol, 3);
  EXPECT_EQ(runProPtr->ID_Ncol_delta, 4);
  EXPECT_EQ(runProPtr->ID_mode, 1);
  EXPECT_EQ(runProPtr->lDeltarayOnTheFly, 1);
  EXPECT_FLOAT_EQ(runProPtr->ID_Emax, 100.f);
  EXPECT_FLOAT_EQ(runProPtr->ID_Emin_delta, 0.01f);

  idm = savedIdm;
  idm.lActive = savedIdActive;
  am = savedAm;
  VAVLUT = savedVav;
  nk = savedNk;
  nb = savedNb;
  ncdf = savedNcdf;
  MCSTAB = savedMcs;
}

// The device names the end-of-run summary prints: one per selected device, in place of whatever the list
// held before.
TEST(GpuEngineGlue, DeviceNamesReplaceWhatTheListHeld) {
  loadEngine();
  ASSERT_NE(libBrixGPU_handle, nullptr);
  if (std::getenv("BGE_CL_DEVICE_TYPE") == nullptr) setenv("BGE_CL_DEVICE_TYPE", "all", 1);
  ::testing::internal::CaptureStdout();
  const int devices = bge_initGPUEnv(0, nullptr, nullptr, 0);
  ::testing::internal::GetCapturedStdout();
  if (devices == 0) GTEST_SKIP() << "no OpenCL device of type " << std::getenv("BGE_CL_DEVICE_TYPE");
  std::vector<std::string> names = {"stale entry"};
  bge_getGPUNames(names);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(devices));
  for (const std::string& name : names) {
    EXPECT_NE(name, "stale entry");
    EXPECT_FALSE(name.empty());
  }
}

// The device takes the rate of nuclear events from MACTAB, built with lTracking_nuc_el, and chooses the event
// with the record's elastic switch: the fill hands it lTracking_nuc_el, whatever the sub-channel switches say
// (a caller that sets them apart, as the embedding can, would otherwise turn elastic events into nonelastic
// ones on the device alone).
TEST(GpuEngineGlue, TheDevicesElasticSwitchIsTheOneOfTheAttenuationTable) {
  loadEngine();
  ASSERT_NE(libBrixGPU_handle, nullptr);
  const bool savedEl = lTracking_nuc_el, savedPp = lTracking_nuc_elpp;
  for (const bool el : {true, false}) {
    lTracking_nuc_el = el;
    lTracking_nuc_elpp = !el;
    bge_setRunProperties();
    ASSERT_NE(runProPtr, nullptr);
    EXPECT_EQ(runProPtr->lTracking_nuc_elpp, el ? 1 : 0) << "lTracking_nuc_el = " << el;
  }
  lTracking_nuc_el = savedEl;
  lTracking_nuc_elpp = savedPp;
}
