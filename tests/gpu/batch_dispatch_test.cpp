// Batch dispatch on PoCL (two devices, three queues each) with a stand-in tracking kernel whose secondaries
// are known in advance: a particle of energy T >= 2 splits into two of T / 2 in its own voxel, a lighter one
// deposits T into the phantom's energy-deposit scorer at its voxel. So a primary of T = 2^g makes 2^(g+1) - 1
// particles over g + 1 generations, and the deposit of a batch is the sum of its primaries' energies whatever
// the chunking: every count and every sum below is exact.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <numeric>

#include "engine_fixture.h"
#include "output/scorer_accumulator.h"

using namespace brix;

namespace {

using InfluenceMap = std::map<int, std::map<int, std::map<int, tag_ZeroSuppressedMap>>>;
using AccumulatorMap = std::map<int, std::map<int, tag_DenseMap>>;

// Phantom (region 1): 40 x 2 x 3 voxels of 0.25 x 1 x 2 cm; arena: the energy deposit of its 240 voxels
// (slot 0) and one count of every particle taken (slot 1).
constexpr int kNx = 40, kNy = 2, kNz = 3;
constexpr int kVoxels = kNx * kNy * kNz;
constexpr int kCountIndex = kVoxels;

// The stand-in for the engine's tracking kernel, with the engine's arguments. Particle index 28 is taken
// but not counted as tracked (a device error); with the dump on, every record's slot gets its final state.
const char* kTestKernel = R"CL(
__kernel void gpuTrackParticles(__constant BrixEnv_s* env, __read_only image3d_t a1, __read_only image3d_t a2,
    __read_only image2d_t a3, __read_only image2d_t a4, __read_only image3d_t a5, __read_only image3d_t a6,
    __read_only image3d_t a7, __read_only image2d_t a8, __read_only image2d_t a9, __read_only image2d_t a10,
    __read_only image2d_t a11, __read_only image2d_t a12, __read_only image2d_t a13, __read_only image2d_t a14,
    __read_only image2d_t a15, __read_only image2d_t a16, __read_only image2d_t a17, __read_only image2d_t a18,
    __read_only image3d_t a19, __global RayGPU_s* primaryBuffer, __global RayGPU_s* secondaryBuffer,
    __global RayBufferInfo* primaryBufferInfo, __global RayBufferInfo* secondaryBufferInfo,
    __global double* scorers, __global int* trackedParticlesCounter, __global uint* ntraced) {
  const int g = get_global_id(0);
  if (g >= primaryBufferInfo->n || g >= NMAXRAYBUFFER) return;
  RayGPU_s r = primaryBuffer[g];
  if (r.T >= 2.0) {
    RayGPU_s c = r;
    c.T = r.T / 2;
    c.generation = r.generation + 1;
    c.randState = r.randState * 2;
    putRay(&c, secondaryBuffer, secondaryBufferInfo);
    c.randState = r.randState * 2 + 1;
    putRay(&c, secondaryBuffer, secondaryBufferInfo);
  } else {
    const uint v = r.currvxl.x + 40 * (r.currvxl.y + 2 * r.currvxl.z);
    AtomicAddDouble(&scorers[v], r.T);
  }
  AtomicAddDouble(&scorers[240], 1.0);
#if DUMPONPHANTOMEXIT
  r.x.z = 99.0f;
  r.T = 0.5;
  primaryBuffer[g] = r;
#endif
  atomic_inc(ntraced);
  if (r.iray != 28) atomic_inc(&trackedParticlesCounter[get_local_id(0) % PWS]);
}
)CL";

struct Beam {
  int jpb;      //!< index in the delivery
  int nprim;
  double T;     //!< energy of its primaries
  int voxel[3]; //!< voxel of its primaries
};

class BatchDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    brixtest::resetEngine();
    setenv("BGE_CL_NQUEUEDEV", "3", 1);
    // The engine's program with its tracking kernel renamed, and the stand-in appended.
    std::string text(zeph_cli, zeph_cli_len);
    const std::string entry = "__kernel void gpuTrackParticles(";
    const auto at = text.find(entry);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, entry.size(), "__kernel void gpuTrackParticles_engine(");
    programFile_ = dir_.file("test_program.cl");
    std::ofstream(programFile_) << text << kTestKernel;
    setenv("BGE_CL_PROGRAM_FILE", programFile_.c_str(), 1);
  }
  void TearDown() override {
    for (auto& [r, slots] : im_)
      for (auto& [s, cols] : slots)
        for (auto& [b, col] : cols) {
          delete[] col.Vi;
          delete[] col.Ai;
        }
    brixtest::resetEngine();
  }

  // Two devices with the given workload shares (null: equal), the phantom case, set up.
  void setUpEngine(bool recalculation, const char* primaryMax, int* workload = nullptr, bool dump = false) {
    setenv("BGE_PRIMARY_MAX_BATCH", primaryMax, 1);
    c_ = std::make_unique<brixtest::SmallCase>(out_.str(), 0);
    brixtest::SmallCase& c = *c_;
    c.regions.resize(2);
    std::memset(static_cast<void*>(&c.regions[1]), 0, sizeof(Region_s));
    c.regions[1].nn = i3d{kNx, kNy, kNz};
    c.regions[1].hs = vec3dRT{0.25f, 1.0f, 2.0f};
    Scorer* s = c.regions[1].scorerManager.scorers;
    s[0].type = 1, s[0].base_offset = 0, s[0].nel = kVoxels, s[0].stride = 1, s[0].ncomp = 1;
    s[1].type = 5, s[1].base_offset = kCountIndex, s[1].nel = 1, s[1].stride = 1, s[1].ncomp = 1;
    c.layouts.resize(2);
    std::memset(static_cast<void*>(c.layouts.data()), 0, 2 * sizeof(GeometryLayout_s));
    c.scorers.assign(kVoxels + 1, 0.0);
    accValues_.assign(kVoxels, 0.0);
    acc_[1][0] = tag_DenseMap{kVoxels, 1, accValues_.data()};
    im_[1][0];
    ::testing::internal::CaptureStdout();
    int list[2] = {0, 1};
    ASSERT_EQ(bge_initGPUEnv(workload ? 2 : 0, workload ? list : nullptr, workload, 0), 2);
    c.fill();
    RunProperties_s& rp = runProperties;
    rp.Nreg = 2;
    rp.iregPhantom = 1;
    rp.recalculationMode = recalculation ? 1 : 0;
    rp.lScoringij = recalculation ? 0 : 1;
    rp.lDumpOnPhantomExit = dump ? 1 : 0;
    rp.influenceMatrix = &im_;
    rp.scorerAccumulator = &acc_;
    ASSERT_EQ(bge_setupDevices(), 0);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(availcqueue.size(), 6u);
  }

  // Primaries with energies T(i), all at voxel (0, 0, 0), as one batch.
  template <typename F>
  void primaries(int n, F energy) {
    c_->primaries.clear();
    for (int i = 0; i < n; ++i) c_->primaries.push_back(record(energy(i), 0, 0, 0, i));
    jpbs_.clear();
    jnprim_.clear();
    runProperties.npb = 0;
  }
  // The batch's pencil beams, their primaries beam after beam.
  void beams(const std::vector<Beam>& bs) {
    c_->primaries.clear();
    jpbs_.clear();
    jnprim_.clear();
    for (const Beam& b : bs) {
      for (int i = 0; i < b.nprim; ++i)
        c_->primaries.push_back(record(b.T, b.voxel[0], b.voxel[1], b.voxel[2], b.jpb * 1000 + i, b.jpb));
      jpbs_.push_back(b.jpb);
      jnprim_.push_back(uint64_t(b.nprim));
    }
    runProperties.npb = int(bs.size());
  }
  static RayGPU_s record(double T, int i, int j, int k, int id, int jpb = 0) {
    RayGPU_s r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.T = T;
    r.iray = 2;
    r.wei = 1;
    r.ireg = 1;
    r.generation = 1;
    r.jpb = uint32_t(jpb);
    r.randState = 1000003u * uint64_t(id + 1);
    r.currvxl = ui3ds{uint16_t(i), uint16_t(j), uint16_t(k)};
    return r;
  }
  // One batch; its standard output.
  std::string track() {
    RunProperties_s& rp = runProperties;
    rp.primaryList = &c_->primaries;
    rp.batchJpbs = &jpbs_;
    rp.jnprim = &jnprim_;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(bge_trackParticles(), 0);
    return ::testing::internal::GetCapturedStdout();
  }
  double depositSum() {
    bge_updateScorerAccumulators();
    const auto& a = *runProperties.scorerArray;
    return std::accumulate(a.begin(), a.begin() + kVoxels, 0.0);
  }
  double count() {
    bge_updateScorerAccumulators();
    return (*runProperties.scorerArray)[kCountIndex];
  }

  brixtest::TempDir dir_, out_;
  std::string programFile_;
  std::unique_ptr<brixtest::SmallCase> c_;
  std::vector<int32_t> jpbs_;
  std::vector<uint64_t> jnprim_;
  InfluenceMap im_;
  AccumulatorMap acc_;
  std::vector<double> accValues_;
};

struct Expected {
  int queue;
  uint32_t secondaries, primaries;
  uint64_t firstPrimary;
};

// Particles a primary of energy T makes (itself included) and the generations they span.
uint64_t treeSize(double T) { return T >= 2 ? 1 + 2 * treeSize(T / 2) : 1; }

}  // namespace

TEST_F(BatchDispatch, ChunksFollowQuotasAndSecondariesStayOnTheirQueue) {
  struct Case {
    const char* name;
    int nprim;
    double (*energy)(int);
    const char* primaryMax;
    bool shares;  // devices 1 and 0.5
    std::vector<Expected> first;
    std::size_t launches;
  } cases[] = {
      // 100 / 6 + 6 = 22 a chunk: four full chunks, the rest to queue 4, queue 5 idle; the secondaries (two
      // per primary, more than the quota) are then launched alone on their queues.
      {"100 on 6 queues", 100, [](int) { return 2.0; }, "1000000", false,
       {{0, 0, 22, 0}, {1, 0, 22, 22}, {2, 0, 22, 44}, {3, 0, 22, 66}, {4, 0, 12, 88}, {0, 44, 0, 0},
        {1, 44, 0, 0}, {2, 44, 0, 0}, {3, 44, 0, 0}, {4, 24, 0, 0}},
       10},
      {"empty batch", 0, [](int) { return 1.0; }, "1000000", false, {}, 0},
      // Chunk 1000; the half-share device's queues take 500, their own secondaries first (every tenth
      // primary splits).
      {"shares 1 and 0.5", 6000, [](int i) { return i % 10 == 0 ? 2.0 : 1.0; }, "1000", true,
       {{0, 0, 1000, 0}, {1, 0, 1000, 1000}, {2, 0, 1000, 2000}, {3, 0, 500, 3000}, {4, 0, 500, 3500},
        {5, 0, 500, 4000}, {0, 200, 800, 4500}, {1, 200, 700, 5300}, {2, 200, 0, 6000}, {3, 100, 0, 6000}},
       14},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    int workload[2] = {2, 1};
    setUpEngine(true, tc.primaryMax, tc.shares ? workload : nullptr);
    primaries(tc.nprim, tc.energy);
    uint64_t particles = 0;
    double energy = 0;
    for (const RayGPU_s& r : c_->primaries) particles += treeSize(r.T), energy += r.T;
    const std::string log = track();
    ASSERT_GE(batchDispatches.size(), tc.first.size());
    for (std::size_t i = 0; i < tc.first.size(); ++i) {
      SCOPED_TRACE(i);
      const DispatchRecord& d = batchDispatches[i];
      EXPECT_EQ(d.queue, tc.first[i].queue);
      EXPECT_EQ(d.secondaries, tc.first[i].secondaries);
      EXPECT_EQ(d.primaries, tc.first[i].primaries);
      if (d.primaries) {
        EXPECT_EQ(d.firstPrimary, tc.first[i].firstPrimary);
      }
    }
    EXPECT_EQ(batchDispatches.size(), tc.launches);
    // Every primary handed out once, every particle taken, the whole energy deposited, no warning.
    uint64_t handed = 0;
    for (const DispatchRecord& d : batchDispatches) handed += d.primaries;
    EXPECT_EQ(handed, uint64_t(tc.nprim));
    EXPECT_EQ(runProperties.primariesDispatched, uint64_t(tc.nprim));
    EXPECT_EQ(batchTraced, particles);
    EXPECT_EQ(batchTracked, particles);
    EXPECT_EQ(count(), double(particles));
    EXPECT_EQ(depositSum(), energy);
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    brixtest::resetEngine();
    setenv("BGE_CL_NQUEUEDEV", "3", 1);
    setenv("BGE_CL_PROGRAM_FILE", programFile_.c_str(), 1);
  }
}

TEST_F(BatchDispatch, InfluenceMatrixBeamsAreTrackedToTheEndAndCollected) {
  setUpEngine(false, "1000000");
  // Three beams on six queues: queues 0-2 take one each, 3-5 have nothing. T = 16 makes five generations,
  // one more than four passes over the secondaries would track.
  const std::vector<Beam> batch1 = {{0, 5, 16, {5, 0, 0}}, {1, 3, 16, {15, 1, 1}}, {2, 4, 16, {25, 0, 2}}};
  beams(batch1);
  // The host's list need not hold its beams one after the other: each record names its beam.
  std::reverse(c_->primaries.begin(), c_->primaries.end());
  track();
  ASSERT_GE(batchDispatches.size(), 3u);
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(batchDispatches[b].queue, b);
    EXPECT_EQ(batchDispatches[b].beam, b);
  }
  EXPECT_EQ(batchDispatches.size(), 15u);  // five launches a beam
  EXPECT_EQ(batchTraced, 12 * treeSize(16));
  // Each beam's column holds its whole deposit in its voxel; the columns sum to the accumulator.
  auto& columns = im_[1][0];
  ASSERT_EQ(columns.size(), 3u);
  for (const Beam& b : batch1) {
    const tag_ZeroSuppressedMap& col = columns[b.jpb];
    ASSERT_EQ(col.ni, 1u);
    const uint32_t v = uint32_t(b.voxel[0] + kNx * (b.voxel[1] + kNy * b.voxel[2]));
    EXPECT_EQ(col.Vi[0], v);
    EXPECT_EQ(col.Ai[0], float(b.nprim * b.T));
    EXPECT_EQ(accValues_[v], b.nprim * b.T);
  }
  EXPECT_EQ(count(), double(12 * treeSize(16)));  // the count scorer is merged from every queue
}

TEST_F(BatchDispatch, DepthDoseFilesHoldEachBeamAndGrowWithLaterBatches) {
  setUpEngine(false, "1000000");
  // The energy deposit is not an influence-matrix scorer here: it stays in the queue's buffer from beam to
  // beam, and each beam's integrals are its own.
  im_.clear();
  RunProperties_s& rp = runProperties;
  rp.lwriteddd_x = rp.lwriteddd_x_bin = rp.lwriteddd_z = 1;
  const std::vector<Beam> batch1 = {{0, 5, 16, {5, 0, 0}}, {1, 3, 8, {15, 1, 1}}, {2, 4, 4, {25, 0, 2}}};
  beams(batch1);
  const std::string log = track();
  EXPECT_NE(log.find("ddd_x saved to binary file"), std::string::npos);
  // Binary file: 40 slice centres and one row per beam: 8 + 4 x 40 + 4 x 40 x 3 bytes.
  const std::string bin = out_.str() + "/ddd/ddd_x.bin";
  EXPECT_EQ(std::filesystem::file_size(bin), 648u);
  auto readBin = [&] {
    std::ifstream in(bin, std::ios::binary);
    int32_t nm[2];
    in.read(reinterpret_cast<char*>(nm), 8);
    std::vector<float> v(std::size_t(nm[0]) * std::size_t(nm[1] + 1));
    in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * 4));
    return std::make_pair(nm[1], v);
  };
  {
    const auto [m, v] = readBin();
    ASSERT_EQ(m, 3);
    EXPECT_FLOAT_EQ(v[0], 0.125f);  // centre of slice 0 [cm]
    EXPECT_FLOAT_EQ(v[39], 9.875f);
    for (int b = 0; b < 3; ++b)
      for (int i = 0; i < kNx; ++i)
        EXPECT_EQ(v[std::size_t(kNx * (b + 1) + i)],
                  i == batch1[std::size_t(b)].voxel[0] ? float(batch1[std::size_t(b)].nprim * batch1[std::size_t(b)].T) : 0.0f)
            << b << " " << i;
  }
  // Text file of beam 1 along z: slice centres 1, 3, 5 cm; its deposit in slice 1.
  std::ifstream z(out_.str() + "/ddd/ddd_z_0001.txt");
  double c0, v0, c1, v1, c2, v2;
  z >> c0 >> v0 >> c1 >> v1 >> c2 >> v2;
  EXPECT_EQ(c0, 1.0);
  EXPECT_EQ(c2, 5.0);
  EXPECT_EQ(v0, 0.0);
  EXPECT_EQ(v1, 24.0);
  EXPECT_EQ(v2, 0.0);
  // A later batch of seven beams (delivery indexes 3-9, more than the queues: queue 0 also takes beam 9
  // after beam 3): the table grows to ten rows and keeps beams 0-2.
  std::vector<Beam> batch2;
  for (int j = 3; j <= 9; ++j) batch2.push_back(Beam{j, 1, 2, {j, 0, 0}});
  beams(batch2);
  track();
  EXPECT_EQ(std::filesystem::file_size(bin), 8u + 160u + 10u * 160u);
  const auto [m, v] = readBin();
  ASSERT_EQ(m, 10);
  EXPECT_EQ(v[std::size_t(kNx * 1 + 5)], 80.0f);  // beam 0, slice 5
  for (int j = 3; j <= 9; ++j)
    for (int i = 0; i < kNx; ++i) EXPECT_EQ(v[std::size_t(kNx * (j + 1) + i)], i == j ? 2.0f : 0.0f) << j << " " << i;
}

TEST_F(BatchDispatch, FullSecondaryBuffersLoseNoParticle) {
  // Buffers of 4 records: four primaries of T = 8 make eight secondaries at once, and so on.
  for (bool recalculation : {true, false}) {
    SCOPED_TRACE(recalculation ? "recalculation" : "influence matrix");
    setUpEngine(recalculation, "4");
    if (recalculation)
      primaries(9, [](int i) { return i % 3 == 0 ? 1.0 : 8.0; });
    else
      beams({{0, 4, 8, {1, 0, 0}}, {1, 3, 16, {2, 0, 0}}});
    uint64_t particles = 0;
    double energy = 0;
    for (const RayGPU_s& r : c_->primaries) particles += treeSize(r.T), energy += r.T;
    const std::string log = track();
    EXPECT_GT(batchRecovered, 0u);
    EXPECT_EQ(batchTraced, particles);
    EXPECT_EQ(count(), double(particles));
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    if (recalculation) {
      EXPECT_EQ(depositSum(), energy);
    } else {  // the deposit left the buffers through the beams' columns
      EXPECT_EQ(im_[1][0][0].Ai[0], 32.0f);
      EXPECT_EQ(im_[1][0][1].Ai[0], 48.0f);
      EXPECT_EQ(std::accumulate(accValues_.begin(), accValues_.end(), 0.0), energy);
    }
    brixtest::resetEngine();
    setenv("BGE_CL_NQUEUEDEV", "3", 1);
    setenv("BGE_CL_PROGRAM_FILE", programFile_.c_str(), 1);
  }
}

TEST_F(BatchDispatch, ParticlesEndedInErrorAreReported) {
  setUpEngine(true, "1000000");
  primaries(10, [](int) { return 1.0; });
  c_->primaries[3].iray = 28;
  const std::string log = track();
  EXPECT_EQ(batchTraced, 10u);
  EXPECT_EQ(batchTracked, 9u);
  EXPECT_NE(log.find("number of successfully tracked particles: 9\nnumber of particles with errors:          1  =  10 %"),
            std::string::npos)
      << log;
}

TEST_F(BatchDispatch, PhantomExitDumpAppendsEveryBatchUnderTheOutputDirectory) {
  setUpEngine(true, "1000000", nullptr, true);
  primaries(6, [](int i) { return i == 0 ? 2.0 : 1.0; });
  c_->primaries[5].iray = 0;  // a ghost is not written
  track();
  track();
  std::ifstream in(out_.str() + "/dumpOnPhantomExit.txt");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Per batch: 5 primaries and the 2 secondaries of the first.
  ASSERT_EQ(lines.size(), 14u);
  for (const std::string& l : lines) EXPECT_EQ(l, "2 0 0 99 0 0 0 0.5");
}

TEST_F(BatchDispatch, RefusedBatchesStopWithAMessage) {
  // A beam larger than a batch may hold in influence-matrix mode.
  setUpEngine(false, "4");
  beams({{0, 2, 1, {0, 0, 0}}, {1, 5, 1, {0, 0, 0}}});
  runProperties.primaryList = &c_->primaries;
  runProperties.batchJpbs = &jpbs_;
  runProperties.jnprim = &jnprim_;
  EXPECT_EXIT(bge_trackParticles(), ::testing::ExitedWithCode(1),
              "in Dij mode the number of primary per batch must be(.|\n)*setting BGE_PRIMARY_MAX_BATCH >= 5");
  // A primary of a beam the batch does not name.
  c_->primaries[1].jpb = 7;
  EXPECT_EXIT(bge_trackParticles(), ::testing::ExitedWithCode(1),
              "primary 1 of the batch belongs to pencil beam 7, which is not one of the batch's beams");
  // A region the device cannot step.
  (*runProperties.regions)[1].geomPrimitive = 1;
  EXPECT_EXIT(bge_trackParticles(), ::testing::ExitedWithCode(1),
              "cannot be tracked on the GPU: region 1 is a cylinder; the GPU engine steps through box regions only");
  (*runProperties.regions)[1].geomPrimitive = 0;
  // The dump without a phantom.
  runProperties.lDumpOnPhantomExit = 1;
  runProperties.iregPhantom = -1;
  EXPECT_EXIT(bge_trackParticles(), ::testing::ExitedWithCode(1), "lDumpOnPhantomExit needs a region named Phantom");
}

TEST_F(BatchDispatch, CarbonIonsNeedACarbonEventLibrary) {
  // A carbon-12 primary with nonelastic interactions on and no carbon event library loaded: the host would
  // stop at the ion's first event, so the batch is refused before anything is sent.
  setUpEngine(true, "100");
  primaries(4, [](int) { return 10.0; });
  c_->pdata[26].ID = 1000060120;
  c_->primaries[1].iray = 26;
  runProperties.lTracking_nuc_inel = 1;
  runProperties.primaryList = &c_->primaries;
  runProperties.batchJpbs = &jpbs_;
  runProperties.jnprim = &jnprim_;
  EXPECT_EXIT(bge_trackParticles(), ::testing::ExitedWithCode(1),
              "carbon ions need a carbon-ion event library for their nuclear interactions");
  // Tracked with nonelastic interactions off, and with a carbon library (oxygen's slot) loaded.
  runProperties.lTracking_nuc_inel = 0;
  track();
  unsigned char library = 0;
  unsigned char* libraries[kEventLibraryCount] = {};
  libraries[9] = &library;
  runProperties.eventLibraryPointers = libraries;
  runProperties.lTracking_nuc_inel = 1;
  track();
  runProperties.eventLibraryPointers = nullptr;
  EXPECT_DOUBLE_EQ(depositSum(), 2 * 40.0);
}

TEST(BatchProgress, EtaFormsFollowTheSizeOfTheEstimate) {
  const struct {
    double eta;
    const char* text;
  } cases[] = {{7200, "  ETA = 2 h : 0 m "},
               {3600, "  ETA = 60 m : 0 s "},  // the hour form needs more than one hour
               {90, "  ETA = 1 m : 30 s "},
               {45, "  ETA = 45.0 s "}};
  for (const auto& c : cases) EXPECT_EQ(formatEta(c.eta), c.text) << c.eta;
}
