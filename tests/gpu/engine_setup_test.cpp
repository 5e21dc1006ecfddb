// Device set-up on PoCL: program build with its options, queues, table upload, memory report, batch
// dispatch, timing logs and release.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine_fixture.h"
#include "installed_nuclear_tables.h"

using namespace brix;

namespace {

class EngineSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    brixtest::resetEngine();
    setenv("BGE_CL_NQUEUEDEV", "3", 1);
    setenv("BGE_PRIMARY_MAX_BATCH", "1000", 1);
  }
  void TearDown() override { brixtest::resetEngine(); }

  // Selects the devices, fills the record from the small case and sets the devices up; the set-up result.
  int setUpDevices(brixtest::SmallCase& c, int ngpu = 0) {
    std::vector<int> list = {0};
    ::testing::internal::CaptureStdout();
    const int n = bge_initGPUEnv(ngpu, ngpu > 0 ? list.data() : nullptr, nullptr, 0);
    c.fill();
    const int r = n > 0 ? bge_setupDevices() : -1;
    std::fflush(stdout);
    log_ = ::testing::internal::GetCapturedStdout();
    return r;
  }

  static size_t imageDim(cl_mem image, cl_image_info what) {
    size_t v = 0;
    clGetImageInfo(image, what, sizeof v, &v, nullptr);
    return v;
  }
  static size_t bufferSize(cl_mem m) {
    size_t v = 0;
    clGetMemObjectInfo(m, CL_MEM_SIZE, sizeof v, &v, nullptr);
    return v;
  }

  std::string log_;
};

}  // namespace

TEST_F(EngineSetup, BuildsTheDeviceProgramWithItsOptions) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  ASSERT_EQ(setUpDevices(c), 0) << log_;
  ASSERT_EQ(numActiveGPU, 2);
  // Both PoCL devices are alike: PWS is their common multiple.
  EXPECT_EQ(uint64_t(PWS), deviceInfo[0].preferredWorkGroupSizeMultiple);
  EXPECT_GT(PWS, 0);
  const std::string expected = " -D NMAXRAYBUFFER=1000 -D PWS=" + std::to_string(PWS) +
                               " -D TRACK_MCS=1 -D TRACK_FLUC=1 -D TRACK_NUC_EL=0 -D TRACK_NUC_INEL=0"
                               " -D TRACK_DEDX=0 -D LETD=0 -D MACBOOSTON=0 -D MCSSIGMACRESCALEFACTOR=1.000000"
                               " -D STOPPOWDTMAX=0.100000 -D DUMPONPHANTOMEXIT=0 -D NKVAV=0 -D NBVAV=0 -D NQVAV=0"
                               " -D DELTARAYONTHEFLY=0 -D IREGPHANTOM=-1";
  EXPECT_EQ(compileOptions(), expected);
  for (cl_kernel k : {gputrace3, debugKernel, sum_reduce_axis, eraseBuffer, kernel_updateBuffInfo,
                      kernel_inflateScorerBuffer, kernel_resetScorerBuffer, setupEnvPointers, updateGlayoutPointers})
    EXPECT_NE(k, nullptr);
}

TEST_F(EngineSetup, QueuesAreInOrderAndDeviceMajor) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  ASSERT_EQ(setUpDevices(c), 0) << log_;
  ASSERT_EQ(queues.size(), 6u);
  // Queue k is on device k mod 2 as its queue k / 2; availcqueue is device-major.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(queues[k].idev, k % 2);
    EXPECT_EQ(availcqueue[(k % 2) * 3 + k / 2], queues[k].queue);
    cl_command_queue_properties props = 0;
    clGetCommandQueueInfo(queues[k].queue, CL_QUEUE_PROPERTIES, sizeof props, &props, nullptr);
    EXPECT_EQ(props & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0u);
    EXPECT_NE(props & CL_QUEUE_PROFILING_ENABLE, 0u);
  }
  EXPECT_EQ(availcqueue[1], queues[2].queue);
  EXPECT_EQ(availcqueue[4], queues[3].queue);
}

TEST_F(EngineSetup, PlaceholdersForAbsentTables) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  ASSERT_EQ(setUpDevices(c, 1), 0) << log_;
  // No straggling table: an 8 x 8 x 8 Vavilov image; no energy loss: 10 x 1 x 1 stopping powers.
  EXPECT_EQ(imageDim(VAVLUT_d[0], CL_IMAGE_WIDTH), 8u);
  EXPECT_EQ(imageDim(VAVLUT_d[0], CL_IMAGE_DEPTH), 8u);
  EXPECT_EQ(imageDim(SPTables_d[0], CL_IMAGE_WIDTH), 10u);
  EXPECT_EQ(imageDim(SPTables_Restricted_d[0], CL_IMAGE_HEIGHT), 1u);
  EXPECT_EQ(imageDim(MCSTables_d[0], CL_IMAGE_WIDTH), 48u);
  EXPECT_EQ(imageDim(MAC_d[0], CL_IMAGE_WIDTH), 1024u);
  EXPECT_EQ(imageDim(layeredNuclearTables_d[0], CL_IMAGE_WIDTH), 11u);
  EXPECT_EQ(imageDim(layeredNuclearTables_d[0], CL_IMAGE_HEIGHT), 1001u);
  EXPECT_EQ(imageDim(layeredNuclearTables_d[0], CL_IMAGE_DEPTH), 6u);
  EXPECT_EQ(imageDim(C_X_Tables_d[0], CL_IMAGE_HEIGHT), 500u);
  EXPECT_EQ(bufferSize(Regions_d[0]), 20640u);
  EXPECT_EQ(bufferSize(brixEnv_d[0]), 248u);
  // No event library: a 4-byte buffer and every offset 0.
  EXPECT_EQ(bufferSize(CarbonFragmentationLibrary_d[0]), 4u);
  for (uint64_t o : eventLibraryOffsets) EXPECT_EQ(o, 0u);
}

TEST_F(EngineSetup, NoLayoutGivesAnUnwritten1024ByteBuffer) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  ::testing::internal::CaptureStdout();
  bge_initGPUEnv(1, std::vector<int>{0}.data(), nullptr, 0);
  c.fill();
  c.layouts.clear();
  runProperties.Nglayout = 0;
  const int r = bge_setupDevices();
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(r, 0);
  EXPECT_EQ(bufferSize(GeomLayouts_d[0]), 1024u);
}

TEST_F(EngineSetup, CarbonOnOxygenLibraryAloneSitsAtOffsetFour) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  // Header: A Z of projectile and target, Ekmin, Ekmax, nbin 2, neventbin 3, eventSize 12; then the events.
  std::vector<unsigned char> lib(36 + 2 * 3 * 12, 7);
  const int32_t head[9] = {12, 6, 16, 8, 0, 0, 2, 3, 12};
  std::memcpy(lib.data(), head, sizeof head);
  const float ek[2] = {60.0f, 6000.0f};
  std::memcpy(lib.data() + 16, ek, sizeof ek);
  unsigned char* pointers[kEventLibraryCount] = {};
  pointers[9] = lib.data();
  runProperties.eventLibraryPointers = pointers;
  ASSERT_EQ(setUpDevices(c, 1), 0) << log_;
  EXPECT_EQ(eventLibraryOffsets[9], 4u);
  for (int i = 0; i < kEventLibraryCount; ++i) {
    if (i != 9) {
      EXPECT_EQ(eventLibraryOffsets[i], 0u);
    }
  }
  EXPECT_EQ(bufferSize(CarbonFragmentationLibrary_d[0]), lib.size() + 4);
  EXPECT_NE(log_.find("Fragmentation Event library for C12 + O16\nprojectile A Z 12 6\ntarget A Z     16 8\n"),
            std::string::npos)
      << log_;
  runProperties.eventLibraryPointers = nullptr;
}

TEST_F(EngineSetup, ProtonAndCarbonLibrariesAreUploadedInSlotOrder) {
  // The device samples a library wherever the host does: protons on oxygen (slot 2) and carbon on
  // nitrogen (slot 8) go up as well as carbon on oxygen (slot 9), one after the other from offset 4.
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  auto library = [](int projA, int projZ, int targA, int targZ, unsigned char fill) {
    std::vector<unsigned char> lib(36 + 2 * 3 * 12, fill);
    const int32_t head[9] = {projA, projZ, targA, targZ, 0, 0, 2, 3, 12};
    std::memcpy(lib.data(), head, sizeof head);
    return lib;
  };
  std::vector<unsigned char> pO = library(1, 1, 16, 8, 1), cN = library(12, 6, 14, 7, 2), cO = library(12, 6, 16, 8, 3);
  unsigned char* pointers[kEventLibraryCount] = {};
  pointers[2] = pO.data();
  pointers[8] = cN.data();
  pointers[9] = cO.data();
  runProperties.eventLibraryPointers = pointers;
  ASSERT_EQ(setUpDevices(c, 1), 0) << log_;
  const uint64_t size = pO.size();
  EXPECT_EQ(eventLibraryOffsets[2], 4u);
  EXPECT_EQ(eventLibraryOffsets[8], 4u + size);
  EXPECT_EQ(eventLibraryOffsets[9], 4u + 2 * size);
  for (int i : {0, 1, 3, 4, 5, 6, 7, 10, 11, 12}) EXPECT_EQ(eventLibraryOffsets[i], 0u) << i;
  std::vector<unsigned char> device(4 + 3 * size);
  ASSERT_EQ(bufferSize(CarbonFragmentationLibrary_d[0]), device.size());
  ASSERT_EQ(clEnqueueReadBuffer(availcqueue[0], CarbonFragmentationLibrary_d[0], CL_TRUE, 0, device.size(),
                                device.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  EXPECT_TRUE(std::equal(pO.begin(), pO.end(), device.begin() + 4));
  EXPECT_TRUE(std::equal(cN.begin(), cN.end(), device.begin() + 4 + long(size)));
  EXPECT_TRUE(std::equal(cO.begin(), cO.end(), device.begin() + 4 + 2 * long(size)));
  EXPECT_NE(log_.find("Fragmentation Event library for p + O16\nprojectile A Z 1 1\n"), std::string::npos) << log_;
  runProperties.eventLibraryPointers = nullptr;
}

TEST_F(EngineSetup, MaterialIntegerCellsBecomeFloatsOnTheDeviceOnly) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  ASSERT_EQ(setUpDevices(c, 1), 0) << log_;
  std::vector<float> image(brixtest::SmallCase::kNcol);
  const size_t origin[3] = {0, 0, 0}, region[3] = {size_t(brixtest::SmallCase::kNcol), 1, 1};
  ASSERT_EQ(clEnqueueReadImage(availcqueue[0], Materials_d[0], CL_TRUE, origin, region, 0, 0, image.data(), 0,
                               nullptr, nullptr),
            CL_SUCCESS);
  EXPECT_EQ(image[0], 17.0f);    // identifier
  EXPECT_EQ(image[9], 1.0f);     // element count
  EXPECT_EQ(image[10], 7708.0f);  // element identifier
  EXPECT_EQ(image[2], 75.0f);    // plain cells unchanged
  EXPECT_EQ(image[11], 8.0f);
  int32_t id;
  std::memcpy(&id, &c.matTable[0], sizeof id);
  EXPECT_EQ(id, 17);  // the host's table keeps its integers
}

TEST_F(EngineSetup, ResampledNuclearTablesFollowTheRowsTheyAreGiven) {
  const int nc = kNuclearTableColumns;
  const brixtest::InstalledNuclearTable c12 = brixtest::installedNuclearTable("C12");
  std::unique_ptr<float[]> t(resampleNuclearTable(c12.data(), c12.rows, nc));
  // Row i is 0.25 i MeV; below the first energy (5 MeV) the values are 0.
  EXPECT_EQ(c12.at(0, 0), 5.0f);
  EXPECT_EQ(t[19 * nc + 0], 4.75f);
  EXPECT_EQ(t[19 * nc + 2], 0.0f);
  for (int col = 0; col < nc; ++col) {
    EXPECT_FLOAT_EQ(t[20 * nc + col], c12.at(0, col)) << col;               // 5 MeV
    EXPECT_FLOAT_EQ(t[1000 * nc + col], c12.at(c12.rows - 1, col)) << col;  // 250 MeV
  }
  // Halfway between the 5 and 6 MeV rows.
  EXPECT_FLOAT_EQ(t[22 * nc + 2], 0.5f * (c12.at(0, 2) + c12.at(1, 2)));
}

namespace {

// Five small tables of the host, one per target (C12, N14, O16, P31, Ca40), each value telling its target,
// row and column: rows at 10, 100 and 250 MeV.
struct HostNuclearTables {
  std::vector<float> rows[kNuclearTableCount];
  NuclearTable_s tables[kNuclearTableCount];
  HostNuclearTables() {
    const float energies[3] = {10.0f, 100.0f, 250.0f};
    for (int k = 0; k < kNuclearTableCount; ++k) {
      for (int r = 0; r < 3; ++r) {
        rows[k].push_back(energies[r]);
        for (int c = 1; c < kNuclearTableColumns; ++c) rows[k].push_back(value(k, r, c));
      }
      tables[k] = NuclearTable_s{rows[k].data(), 3, kNuclearTableColumns};
    }
  }
  static float value(int k, int r, int c) { return float(1000 * (k + 1) + 100 * r + c); }
};

}  // namespace

// The device reads the nuclear tables the host read from its installation, whatever they hold: each of the
// five goes, resampled on the 0.25 MeV grid, into its target's layer (O16, C12, H, N14, Ca40, P31), and
// hydrogen's layer stays zero.
TEST_F(EngineSetup, NuclearImageHoldsTheHostsTables) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  HostNuclearTables host;
  runProperties.lTracking_nuc_inel = 1;
  runProperties.nuclearTables = host.tables;
  ASSERT_EQ(setUpDevices(c, 1), 0) << log_;
  const int nc = kNuclearTableColumns, rows = 1001;
  std::vector<float> image(std::size_t(nc) * rows * 6, -1.0f);
  const size_t origin[3] = {0, 0, 0}, region[3] = {size_t(nc), size_t(rows), 6};
  ASSERT_EQ(clEnqueueReadImage(availcqueue[0], layeredNuclearTables_d[0], CL_TRUE, origin, region, 0, 0,
                               image.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  auto at = [&](int layer, int row, int col) { return image[(std::size_t(layer) * rows + row) * nc + col]; };
  const int layerOf[kNuclearTableCount] = {1, 3, 0, 5, 4};
  for (int k = 0; k < kNuclearTableCount; ++k) {
    SCOPED_TRACE(k);
    const int L = layerOf[k];
    for (int col = 1; col < nc; ++col) {
      EXPECT_EQ(at(L, 20, col), 0.0f) << col;                                // 5 MeV: below the first row
      EXPECT_EQ(at(L, 40, col), HostNuclearTables::value(k, 0, col)) << col;  // 10 MeV
      EXPECT_EQ(at(L, 400, col), HostNuclearTables::value(k, 1, col)) << col;  // 100 MeV
      EXPECT_EQ(at(L, 1000, col), HostNuclearTables::value(k, 2, col)) << col;  // 250 MeV
      EXPECT_FLOAT_EQ(at(L, 220, col),
                      0.5f * (HostNuclearTables::value(k, 0, col) + HostNuclearTables::value(k, 1, col)))
          << col;  // 55 MeV
    }
    EXPECT_EQ(at(L, 400, 0), 100.0f);
  }
  for (int row = 0; row < rows; ++row)
    for (int col = 1; col < nc; ++col) ASSERT_EQ(at(2, row, col), 0.0f) << row << " " << col;
}

// With nonelastic interactions on, a table the host did not hand over (or not as rows of 11 values) stops the
// set-up naming it, instead of an image the device would read zeros or stray memory from.
TEST_F(EngineSetup, NuclearTablesTheHostDidNotHandOverStopTheSetUp) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  HostNuclearTables host;
  runProperties.lTracking_nuc_inel = 1;
  runProperties.nuclearTables = host.tables;
  ASSERT_EQ(setUpDevices(c, 1), 0) << log_;
  const struct {
    int k;
    NuclearTable_s table;
    const char* words;
  } cases[] = {{1, {nullptr, 3, 11}, "N14 \\(rows of 11 values\\) but the host handed over none"},
               {2, {host.rows[2].data(), 3, 10}, "O16 \\(rows of 11 values\\) but the host handed over 3 rows of 10"},
               {4, {host.rows[4].data(), 0, 11}, "Ca40 \\(rows of 11 values\\) but the host handed over 0 rows of 11"}};
  for (const auto& bad : cases) {
    const NuclearTable_s kept = host.tables[bad.k];
    host.tables[bad.k] = bad.table;
    EXPECT_EXIT(initNuclearTables(), ::testing::ExitedWithCode(1),
                std::string("Error: the GPU engine needs the host's proton nuclear parameter table of ") + bad.words);
    host.tables[bad.k] = kept;
  }
  runProperties.nuclearTables = nullptr;
  EXPECT_EXIT(initNuclearTables(), ::testing::ExitedWithCode(1), "table of C12 .* but the host handed over none");
  // Without nonelastic interactions the device reads no table: none is needed.
  runProperties.lTracking_nuc_inel = 0;
  initNuclearTables();
}

TEST_F(EngineSetup, TooLargeImageStops) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  ASSERT_EQ(setUpDevices(c, 1), 0) << log_;
  deviceInfo[0].image3DMax[2] = 5;
  EXPECT_EXIT(
      {
        dup2(2, 1);
        initNuclearTables();
      },
      ::testing::ExitedWithCode(1),
      "Error: 3D texture too large for device\\[0\\]=.*\nAllowed max dims: \\[[0-9]+,[0-9]+,5\\]\n"
      "Requested dims  : \\[11,1001,6\\]");
}

TEST_F(EngineSetup, MemoryReportAndItsThresholds) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  ASSERT_EQ(setUpDevices(c, 1), 0) << log_;
  verbLevel = 3;
  uint64_t total = 0;
  for (const MemObjectCL& m : globalAllocatedMemObjects) total += bufferSize(m.obj);
  ASSERT_GT(total, 0u);
  auto report = [&](uint64_t global) {
    deviceInfo[0].globalMemSize = global;
    ::testing::internal::CaptureStdout();
    allocatedMemReport();
    return ::testing::internal::GetCapturedStdout();
  };
  std::string out = report(total * 1000 / 899);  // 89.9 %: no mark
  EXPECT_NE(out.find("Allocated GPU Memory Report"), std::string::npos);
  EXPECT_NE(out.find("used: 89 % \n"), std::string::npos) << out;
  out = report(total * 10 / 9);  // 90 %
  EXPECT_NE(out.find(" <-- !!! warning"), std::string::npos) << out;
  deviceInfo[0].globalMemSize = total;  // 100 %: the overflow stops the run
  EXPECT_EXIT(allocatedMemReport(), ::testing::ExitedWithCode(1),
              "Error: present simulation cannot run on selected GPU\\(s\\) due to memory limitations");
  // The check applies at every verbosity; the report itself only above 2.
  verbLevel = 2;
  out = report(total * 1000 / 899);
  EXPECT_EQ(out, "");
  deviceInfo[0].globalMemSize = total;
  EXPECT_EXIT(allocatedMemReport(), ::testing::ExitedWithCode(1), "due to memory limitations");
}

TEST_F(EngineSetup, BatchDispatchAndTimingLogs) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str(), 2500);  // chunks of at most 1000 records over the queues
  ASSERT_EQ(setUpDevices(c), 0) << log_;
  const std::vector<RayGPU_s> before = c.primaries;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(bge_trackParticles(), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(runProperties.primariesDispatched, 2500u);
  // The records come back as they went (the device program does not transport yet).
  EXPECT_EQ(std::memcmp(before.data(), c.primaries.data(), before.size() * sizeof(RayGPU_s)), 0);
  // Per queue: traced count, primary and secondary buffers and their fill records, lane counters and the
  // placeholder scorer buffer.
  EXPECT_EQ(trackPBAllocatedMemObjects.size(), 7u * availcqueue.size());

  bge_cleanup();
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(program, nullptr);
  EXPECT_TRUE(globalAllocatedMemObjects.empty());
  EXPECT_TRUE(trackPBAllocatedMemObjects.empty());
  EXPECT_TRUE(ev_timing.empty());  // profiling events released once logged
  const std::string gpu = brixtest::readFile(dir.file("log/gputiming.log"));
  EXPECT_NE(gpu.find("ocltiming       kernel"), std::string::npos) << gpu.substr(0, 400);
  EXPECT_NE(gpu.find("ocltiming    memcpyH2D"), std::string::npos);
  EXPECT_NE(gpu.find("ocltiming    memcpyD2H"), std::string::npos);
  EXPECT_EQ(gpu.find("Error"), std::string::npos);
  const std::string cpu = brixtest::readFile(dir.file("log/CPUtiming.log"));
  for (const char* mark : {"trackParticles_start ", "ckp1 ", "ckp2 ", "ckp3 ", "trackParticles_end "})
    EXPECT_NE(cpu.find(mark), std::string::npos) << mark;

  // A second set-up in the same process works from scratch.
  brixtest::SmallCase again(dir.str());
  ::testing::internal::CaptureStdout();
  again.fill();
  const int r = bge_setupDevices();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 0);
}

TEST_F(EngineSetup, ReplacementProgramOnlyWhenNamedAndWithAWarning) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  // A file in the working directory is never read by itself.
  {
    std::ofstream f("BGEtest.cli");
    f << "this is not OpenCL\n";
  }
  ASSERT_EQ(setUpDevices(c, 1), 0) << log_;
  std::remove("BGEtest.cli");
  clCleanup();

  // Named by BGE_CL_PROGRAM_FILE: built instead, with a warning.
  const std::string good = dir.file("good.cl");
  brixtest::writeFile(good, std::string(zeph_cli, zeph_cli_len) + "\n__kernel void marker(int a) {}\n");
  setenv("BGE_CL_PROGRAM_FILE", good.c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(setUpDevices(c, 1), 0) << log_;
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Warning: loading the device program from " + good),
            std::string::npos);
  cl_int err;
  cl_kernel k = clCreateKernel(program, "marker", &err);
  EXPECT_EQ(err, CL_SUCCESS);
  if (k) clReleaseKernel(k);
  clCleanup();

  // A program that does not build: the log, its length, the message and result 1.
  const std::string bad = dir.file("bad.cl");
  brixtest::writeFile(bad, "__kernel void broken( { }\n");
  setenv("BGE_CL_PROGRAM_FILE", bad.c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(setUpDevices(c, 1), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log_.find("\tError: Failed to build program executable!"), std::string::npos) << log_;
  unsetenv("BGE_CL_PROGRAM_FILE");
}

TEST_F(EngineSetup, DebugChecksRunOnTheDevice) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  runProperties.bgeDebugLevel = 4;
  c.fill();
  runProperties.bgeDebugLevel = 4;
  ::testing::internal::CaptureStdout();
  bge_initGPUEnv(1, std::vector<int>{0}.data(), nullptr, 0);
  runProperties.bgeDebugLevel = 4;
  const int r = bge_setupDevices();
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(r, 0) << out;
  EXPECT_NE(out.find("OpenCL compiler options: >| -D NMAXRAYBUFFER=1000"), std::string::npos);
  EXPECT_NE(out.find("Checking Brix environment on GPU device [0]:"), std::string::npos);
  EXPECT_NE(out.find("Checking Vavilov LUT:"), std::string::npos);
  EXPECT_NE(out.find("Checking material composition table:"), std::string::npos);
  std::remove("nucltables.txt");
}

// The profiling events of the uploads each hold their buffer; the tests' reset releases them with the
// context, as the engine's own clean-up does, so that no event (and no device buffer) outlives a test.
TEST_F(EngineSetup, ResetReleasesItsProfilingEvents) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  ASSERT_EQ(setUpDevices(c, 1), 0) << log_;
  std::vector<cl_event> kept;
  for (cl_event e : ev_timing)
    if (e) {
      ASSERT_EQ(clRetainEvent(e), CL_SUCCESS);
      kept.push_back(e);
    }
  ASSERT_FALSE(kept.empty());
  brixtest::resetEngine();
  EXPECT_TRUE(ev_timing.empty());
  // The runtime keeps a reference of its own to a command's event until its worker thread has finished
  // with the completed command, which under load can come a little after the command is complete: wait
  // for completion, then give the runtime's threads up to 5 s to let go. Only a reference of ours stays.
  ASSERT_EQ(clWaitForEvents(static_cast<cl_uint>(kept.size()), kept.data()), CL_SUCCESS);
  for (cl_event e : kept) {
    cl_uint refs = 0;
    for (int tries = 0; tries < 500; ++tries) {
      EXPECT_EQ(clGetEventInfo(e, CL_EVENT_REFERENCE_COUNT, sizeof refs, &refs, nullptr), CL_SUCCESS);
      if (refs <= 1u) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(refs, 1u) << "an event is still held after the reset";
    clReleaseEvent(e);
  }
}
