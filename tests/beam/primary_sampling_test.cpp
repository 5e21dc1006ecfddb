#include "beam/primary_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "beam/primary_lists.h"
#include "beam_test_support.h"
#include "core/debug_settings.h"
#include "core/gpu_settings.h"
#include "core/primary_counters.h"
#include "core/random.h"
#include "core/random_seeds.h"
#include "core/run_paths.h"
#include "core/semaphores.h"
#include "materials/particle_table.h"
#include "records/step.h"
#include "setup/random_setup.h"

namespace brix {
namespace {

// Moments of 1e6 draws. The relative standard error of a sample standard deviation is 1/sqrt(2N) =
// 0.07 %, of a mean sigma/sqrt(N) = 0.1 % of sigma: the 1 % asked of the spot sigma is 14 standard
// errors wide, and the means are held to 5 standard errors.
constexpr int kDraws = 1000000;
constexpr double kFiveSE = 5.0 / 1000.0;  // five standard errors of a mean, in units of sigma

struct Moments {
  double n = 0, s1 = 0, s2 = 0, lo = 1e300, hi = -1e300;
  void add(double x) {
    n += 1;
    s1 += x;
    s2 += x * x;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  double mean() const { return s1 / n; }
  double sd() const { return std::sqrt(s2 / n - mean() * mean()); }
};

template <class F>
void draw(const PencilBeam& b, uint64_t seed, F&& f) {
  uint64_t s = seed;
  for (int i = 0; i < kDraws; ++i) f(sampleInBeamFrame(b, s, false));
}

class SamplingMoments : public ::testing::Test {
 protected:
  void SetUp() override { particleManager.init(); }
};

TEST_F(SamplingMoments, GaussianSpotSigmaIsFwhmOver2355) {
  PencilBeam b;
  b.Xsec = XsecGauss;
  b.FWHMx = 1.0f;
  b.FWHMy = 0.6f;
  Moments x, y;
  draw(b, 0x1234567ull, [&](const BeamFrameSample& p) {
    x.add(p.x.x);
    y.add(p.x.y);
    EXPECT_EQ(p.v.z, 1.0f);  // parallel beam by default
  });
  const double sx = 1.0 / 2.35482, sy = 0.6 / 2.35482;
  EXPECT_NEAR(x.sd() / sx, 1.0, 0.01);
  EXPECT_NEAR(y.sd() / sy, 1.0, 0.01);
  EXPECT_NEAR(x.mean(), 0, kFiveSE * sx);
  EXPECT_NEAR(y.mean(), 0, kFiveSE * sy);
}

TEST_F(SamplingMoments, BoxAndDiscAreUniform) {
  PencilBeam box;
  box.Xsec = XsecBox;
  box.FWHMx = 2;
  box.FWHMy = 1;
  Moments x, y;
  draw(box, 99, [&](const BeamFrameSample& p) {
    x.add(p.x.x);
    y.add(p.x.y);
  });
  // Uniform on a side L: mean 0, sd L / sqrt(12), nothing outside +-L/2.
  EXPECT_NEAR(x.sd(), 2 / std::sqrt(12.0), 0.01 * 2 / std::sqrt(12.0));
  EXPECT_NEAR(y.sd(), 1 / std::sqrt(12.0), 0.01 / std::sqrt(12.0));
  EXPECT_NEAR(x.mean(), 0, kFiveSE * 2 / std::sqrt(12.0));
  EXPECT_GE(x.lo, -1.0);
  EXPECT_LE(x.hi, 1.0);
  EXPECT_GE(y.lo, -0.5);
  EXPECT_LE(y.hi, 0.5);

  PencilBeam disc;
  disc.Xsec = XsecDisc;
  disc.FWHMx = disc.FWHMy = 2;  // radius 1
  Moments r2, dx;
  int inner = 0;
  draw(disc, 77, [&](const BeamFrameSample& p) {
    const double rr = double(p.x.x) * p.x.x + double(p.x.y) * p.x.y;
    r2.add(rr);
    dx.add(p.x.x);
    inner += rr < 0.25 ? 1 : 0;
  });
  // Uniform on the unit disc: r^2 uniform on [0, 1] (mean 1/2, sd 1/sqrt(12)); <x^2> = 1/4; a quarter
  // of the points lie within radius 1/2.
  EXPECT_NEAR(r2.mean(), 0.5, kFiveSE / std::sqrt(12.0));
  EXPECT_NEAR(r2.sd(), 1 / std::sqrt(12.0), 0.01 / std::sqrt(12.0));
  EXPECT_LE(r2.hi, 1.0);
  EXPECT_NEAR(dx.sd(), 0.5, 0.005);
  EXPECT_NEAR(inner / double(kDraws), 0.25, 5 * std::sqrt(0.25 * 0.75 / kDraws));
}

TEST_F(SamplingMoments, EmittanceDivergenceFollowsTheTwissParameters) {
  PencilBeam b;  // defaults: eps 1/16 cm rad, alpha 0, beta 16 cm, gamma 1/16 per cm, plane at 20 cm
  b.Xsec = XsecEmittance;
  // At the origin (d = -20 cm): alpha_d = 20/16 = 1.25, beta_d = 16 + 400/16 = 41 cm,
  // sigma = sqrt(41/16) cm, sigma' = sqrt(1/256) = 1/16, correlation -1.25 / sqrt(1 + 1.25^2).
  const double sigma = std::sqrt(41.0 / 16), sigmaP = 1.0 / 16, rho = -1.25 / std::sqrt(1 + 1.5625);
  Moments x, xp, y, yp;
  double sxxp = 0;
  draw(b, 4242, [&](const BeamFrameSample& p) {
    const double slopeX = p.v.x / p.v.z, slopeY = p.v.y / p.v.z;
    x.add(p.x.x);
    xp.add(slopeX);
    y.add(p.x.y);
    yp.add(slopeY);
    sxxp += p.x.x * slopeX;
    EXPECT_EQ(p.x.z, 0.0f);
  });
  EXPECT_NEAR(x.sd() / sigma, 1, 0.01);
  EXPECT_NEAR(y.sd() / sigma, 1, 0.01);
  EXPECT_NEAR(xp.sd() / sigmaP, 1, 0.01);
  EXPECT_NEAR(yp.sd() / sigmaP, 1, 0.01);
  const double corr = (sxxp / kDraws - x.mean() * xp.mean()) / (x.sd() * xp.sd());
  EXPECT_NEAR(corr, rho, 0.005);
  // The emittance itself: sqrt(<x^2><x'^2> - <xx'>^2) = eps.
  const double cov = sxxp / kDraws - x.mean() * xp.mean();
  EXPECT_NEAR(std::sqrt(x.sd() * x.sd() * xp.sd() * xp.sd() - cov * cov) / (1.0 / 16), 1, 0.01);
}

TEST_F(SamplingMoments, PointSourceIsIsotropicWithinItsCone) {
  PencilBeam b;
  b.Xsec = XsecPointSource;
  b.theta_min = 0;
  b.theta_max = float(M_PI / 3);  // cos theta uniform on [0.5, 1]
  Moments c, phi;
  draw(b, 5, [&](const BeamFrameSample& p) {
    EXPECT_EQ(p.x.x, 0.0f);
    c.add(p.v.z);
    phi.add(std::atan2(p.v.y, p.v.x));
  });
  EXPECT_NEAR(c.mean(), 0.75, kFiveSE * 0.5 / std::sqrt(12.0));
  EXPECT_NEAR(c.sd(), 0.5 / std::sqrt(12.0), 0.01 * 0.5 / std::sqrt(12.0));
  EXPECT_GE(c.lo, 0.5 - 1e-6);
  EXPECT_NEAR(phi.mean(), 0, kFiveSE * M_PI / std::sqrt(3.0));
  EXPECT_NEAR(phi.sd(), M_PI / std::sqrt(3.0), 0.01 * M_PI / std::sqrt(3.0));
}

TEST_F(SamplingMoments, EnergySpreadMeanAndSigma) {
  PencilBeam g;
  g.Edistrib = EdistribGauss;
  g.Tmean = 150;
  g.EFWHM = 2.35482f;  // sigma 1 MeV
  Moments t;
  draw(g, 11, [&](const BeamFrameSample& p) { t.add(p.T); });
  EXPECT_NEAR(t.mean(), 150, kFiveSE);
  EXPECT_NEAR(t.sd(), 1, 0.01);

  PencilBeam u;
  u.Edistrib = EdistribUniform;
  u.Tmean = 105;
  u.EFWHM = 10;
  Moments tu;
  draw(u, 12, [&](const BeamFrameSample& p) { tu.add(p.T); });
  EXPECT_NEAR(tu.mean(), 105, kFiveSE * 10 / std::sqrt(12.0));
  EXPECT_NEAR(tu.sd(), 10 / std::sqrt(12.0), 0.01 * 10 / std::sqrt(12.0));
  EXPECT_GE(tu.lo, 100);
  EXPECT_LE(tu.hi, 110);

  // A momentum spread: the proton momentum is Gaussian with sigma = Pspread p0 / 2.35482.
  PencilBeam p;
  p.particle = particleManager.name2idx("proton");
  p.Edistrib = EdistribGauss;
  p.Tmean = 150;
  p.Pspread = 0.01f;
  const double m = PData[p.particle].m;
  const double p0 = std::sqrt((2 * m + 150) * 150);
  Moments mom;
  draw(p, 13, [&](const BeamFrameSample& s) { mom.add(std::sqrt((2 * m + s.T) * s.T)); });
  EXPECT_NEAR(mom.mean() / p0, 1, 1e-4);
  EXPECT_NEAR(mom.sd() / (0.01 * p0 / 2.35482), 1, 0.01);

  // A window cuts the Gaussian: nothing is sampled outside it.
  g.Emin = 149;
  g.Emax = 150.5f;
  Moments cut;
  draw(g, 14, [&](const BeamFrameSample& s) { cut.add(s.T); });
  EXPECT_GE(cut.lo, 149);
  EXPECT_LE(cut.hi, 150.5);
}

// The energies a beam draws (what a dump of its primaries may hold beyond the tables): the mean plus and
// minus 8.2 sigmas of a Gaussian spread (the polar method's deviates stay within 8.157), the ends of a
// uniform one, the window's Emin and Emax where they cut closer, the mean of a monoenergetic beam; no draw
// lies outside them.
TEST_F(SamplingMoments, DrawnEnergyReachBoundsEveryDraw) {
  const int proton = particleManager.name2idx("proton");
  const double m = PData[std::size_t(proton)].m, p0 = std::sqrt((2 * m + 150) * 150);
  const double pTop = p0 * (1 + 8.2 * 0.01 / 2.35482), pBottom = p0 * (1 - 8.2 * 0.01 / 2.35482);
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    int Edistrib;
    float EFWHM, Pspread, Emin, Emax;
    double lowest, highest;
  } beams[] = {
      {"gaussian", EdistribGauss, 2.35482f, 0, 0, inf, 150 - 8.2, 150 + 8.2},
      {"gaussian in a window", EdistribGauss, 2.35482f, 0, 149, 151, 149, 151},
      {"momentum spread", EdistribGauss, 0, 0.01f, 0, inf, std::sqrt(pBottom * pBottom + m * m) - m,
       std::sqrt(pTop * pTop + m * m) - m},
      {"uniform", EdistribUniform, 10, 0, 0, inf, 145, 155},
      {"monoenergetic", EdistribMono, 0, 0, 0, inf, 150, 150},
  };
  for (const auto& c : beams) {
    SCOPED_TRACE(c.what);
    PencilBeam b;
    b.particle = uint8_t(proton);
    b.Edistrib = c.Edistrib;
    b.Tmean = 150;
    b.EFWHM = c.EFWHM;
    b.Pspread = c.Pspread;
    b.Emin = c.Emin;
    b.Emax = c.Emax;
    const double lowest = lowestDrawnEnergy(b), highest = highestDrawnEnergy(b);
    EXPECT_NEAR(lowest, c.lowest, 1e-4 * c.lowest);
    EXPECT_NEAR(highest, c.highest, 1e-4 * c.highest);
    Moments t;
    draw(b, 21, [&](const BeamFrameSample& p) { t.add(p.T); });
    EXPECT_GE(t.lo, lowest);
    EXPECT_LE(t.hi, highest);
  }
}

TEST_F(SamplingMoments, DoubleGaussianWeightsAndSigmas) {
  PencilBeam b;
  b.Xsec = XsecDoubleGauss;
  b.sigma1X = b.sigma1Y = 0.2f;
  b.sigma2X = b.sigma2Y = 1.0f;
  b.weight1 = 0.75f;
  b.weight2 = 0.25f;
  Moments x;
  draw(b, 21, [&](const BeamFrameSample& p) { x.add(p.x.x); });
  // A mixture: <x^2> = w1 s1^2 + w2 s2^2.
  const double expected = std::sqrt(0.75 * 0.04 + 0.25 * 1.0);
  EXPECT_NEAR(x.sd() / expected, 1, 0.01);
}

TEST_F(SamplingMoments, VirtualSourceDivergence) {
  PencilBeam b;
  b.Xsec = XsecBox;
  b.FWHMx = b.FWHMy = 2;
  b.VSDx = b.VSDy = -100;  // source 100 cm upstream, points given in the plane z = 0
  b.refPlaneDistance = 0;
  uint64_t s = 3;
  for (int i = 0; i < 1000; ++i) {
    const BeamFrameSample p = sampleInBeamFrame(b, s, false);
    // The ray comes from the axis at z = -100: its slope is x / 100.
    EXPECT_NEAR(p.v.x / p.v.z, p.x.x / 100, 1e-6);
    EXPECT_NEAR(p.v.y / p.v.z, p.x.y / 100, 1e-6);
  }
}

TEST_F(SamplingMoments, SinglePrimaryGaussianStaysOnTheAxis) {
  PencilBeam b;
  b.Xsec = XsecGauss;
  b.FWHMx = b.FWHMy = 1;
  uint64_t s = 8;
  const BeamFrameSample p = sampleInBeamFrame(b, s, true);
  EXPECT_EQ(p.x.x, 0.0f);
  EXPECT_EQ(p.x.y, 0.0f);
  EXPECT_EQ(p.v.z, 1.0f);
}

TEST_F(SamplingMoments, BitmapWeights) {
  PencilBeam brixBeam;
  brixBeam.Xsec = XsecBrix;
  brixBeam.FWHMx = brixBeam.FWHMy = 1;
  PencilBeam kep = brixBeam;
  kep.Xsec = XsecKep;
  uint64_t s = 17;
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(sampleInBeamFrame(brixBeam, s, false).wei, 1.0f);
    const float w = sampleInBeamFrame(kep, s, false).wei;
    EXPECT_GT(w, 0.0f);
    EXPECT_LE(w, 1.0f);
    EXPECT_EQ(std::round(w * 255), w * 255) << "a grey level over 255";
  }
}

TEST(SamplingRejection, NarrowAnnulusGivesUpAfterTenThousandTries) {
  PencilBeam b;
  b.Xsec = XsecBox;
  b.FWHMx = b.FWHMy = 1;
  b.rmin = 0.9;  // the box corners reach 0.707 only
  uint64_t s = 1;
  testing::internal::CaptureStdout();
  sampleInBeamFrame(b, s, false);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("PB: ntrials >1e4"), std::string::npos);
}

TEST(BeamMutexIndex, NonNegativeForEveryTag) {
  for (int tag : {0, 66, 67, 2000007, -1, -67, -68})
    EXPECT_TRUE(beamMutexIndex(tag) >= 0 && beamMutexIndex(tag) < 67) << tag;
  EXPECT_EQ(beamMutexIndex(-1), 66);
}

// ---- whole primaries in a field ----

class PrimaryListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    initSemaphores();
    lastRayUID = 100;
    nprim = 1000;
    numGPUDevAvail = 0;
  }
  // One beam per line on the default field, made the run's beams with their states set.
  void beams(const std::vector<std::string>& lines) {
    fx = std::make_unique<beamtest::FieldsFixture>();
    penbeams.clear();
    for (const std::string& l : lines) penbeams.push_back(beamtest::beamFrom(l));
    uint64_t s = 12345;
    for (PencilBeam& b : penbeams) b.randState = ~(s = xorshift64(s));
    penbeams_all = penbeams;
  }
  std::vector<Ray> generate(const std::vector<PrimaryRun>& runs, int threads) {
    seedPrimaries(runs, primaryList);
    samplePrimaryList(threads);
    return primaryList;
  }
  std::unique_ptr<beamtest::FieldsFixture> fx;
};

TEST_F(PrimaryListFixture, SameListWithOneAndEightThreads) {
  beams({"1 0; T = 150; Xsec = gauss; FWHM = 1; EFWHM = 1", "2 0; T = 100; Xsec = disc; FWHM = 2; P = [1,0,0]"});
  const std::vector<PrimaryRun> runs = {{0, 0, 700}, {0, 1, 301}};
  const std::vector<PencilBeam> start = penbeams_all;
  const std::vector<Ray> one = generate(runs, 1);
  penbeams_all = start;
  lastRayUID = 100;
  const std::vector<Ray> eight = generate(runs, 8);
  ASSERT_EQ(one.size(), 1001u);
  ASSERT_EQ(eight.size(), one.size());
  EXPECT_EQ(std::memcmp(one.data(), eight.data(), one.size() * sizeof(Ray)), 0);
  // Consecutive 64-bit identifiers following the last one given out (100).
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].UID, int64_t(101 + i));
    EXPECT_EQ(one[i].ancestorUID, one[i].UID);
  }
  EXPECT_EQ(lastRayUID.load(), 1101u);
  // Every primary sampled and located in the field, weight N / nprim.
  const int field = getRegionIdx("Field_0");
  for (const Ray& r : one) {
    ASSERT_EQ(r.ireg, field);
    EXPECT_GT(r.T, 0);
    EXPECT_FLOAT_EQ(r.wei, 1.0f / 1000);
    EXPECT_EQ(r.generation, 1);
    EXPECT_EQ(r.iray, penbeams_all[r.jpb].particle);
  }
}

TEST_F(PrimaryListFixture, BeamSpanningTwoBatchesNeverRepeatsAState) {
  beams({"1 0; T = 150", "2 0; T = 120"});
  const std::vector<PencilBeam> start = penbeams_all;
  // Beam 0 split over two batches, beam 1 last in the first batch.
  seedPrimaries({{0, 0, 40}, {0, 1, 10}}, primaryList);
  std::vector<Ray> all = primaryList;
  seedPrimaries({{0, 0, 60}, {0, 1, 5}}, primaryList);
  all.insert(all.end(), primaryList.begin(), primaryList.end());
  std::set<uint64_t> seeds;
  for (const Ray& r : all) seeds.insert(r.randState);
  EXPECT_EQ(seeds.size(), all.size());
  // And beam 0's 100 seeds are those of one unbroken stream.
  penbeams_all = start;
  seedPrimaries({{0, 0, 100}}, primaryList);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(all[i].randState, primaryList[i].randState);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(all[50 + i].randState, primaryList[40 + i].randState);
}

TEST_F(PrimaryListFixture, AlphaTurnsTheSpotAboutTheBeamAxis) {
  beams({"1 0; T = 100; Xsec = box; FWHM = 0; alpha = 90"});
  BeamFrameCache cache;
  penbeams_all[0].Xsec = XsecBox;
  penbeams_all[0].FWHMx = 2;  // a line along the beam frame's x
  penbeams_all[0].FWHMy = 0;
  seedPrimaries({{0, 0, 200}}, primaryList);
  samplePrimaryList(2);
  // Spots along x of the beam frame end up along y of the field (the field's axes are the room's
  // here): every primary keeps x and spreads in y.
  const Region& F = regManager.regions[getRegionIdx("Field_0")];
  double spreadY = 0;
  for (const Ray& r : primaryList) {
    const vec3dRT g = getGlobalPosition(r);
    const vec3dRT o = [&] {
      vec3dRT p(0, 0, 0);
      applyTransformToPoint(F.get_local2global(0), p);
      return p;
    }();
    EXPECT_NEAR(g.x, o.x, 1e-4);
    spreadY = std::max(spreadY, double(std::fabs(g.y - o.y)));
  }
  EXPECT_GT(spreadY, 0.5);
}

TEST_F(PrimaryListFixture, OutOfFieldPrimariesAreCountedAndReported) {
  beams({"1 0; T = 100", "2 0; T = 100; P = [0,0,-30]"});  // the field ends 10 cm before its origin
  seedPrimaries({{0, 0, 100}, {0, 1, 100}}, primaryList);
  samplePrimaryList(4);
  for (int i = 0; i < 100; ++i) EXPECT_GT(primaryList[i].T, 0);
  for (int i = 100; i < 200; ++i) EXPECT_EQ(primaryList[i].T, -666.0);
  EXPECT_EQ(penbeams_all[0].numOOB, 0u);
  EXPECT_EQ(penbeams_all[1].numOOB, 100u);
  EXPECT_EXIT(checkOutOfFieldPrimaries(penbeams_all), ::testing::ExitedWithCode(255),
              "too many primary particles were generated outside field bounding box\n"
              "\t100 of 1000 primaries of pencil beam 2 of the plan \\(ID 2, at P = \\(0, 0, -30\\) cm in the field "
              "frame\\) started outside the bounding box of field Field_0\n"
              "Please check");
}

TEST(BatchTags, FirstAndLastFive) {
  EXPECT_EQ(formatBatchTags({}, false), "");
  EXPECT_EQ(formatBatchTags({7}, false), "pbtag = 7");
  EXPECT_EQ(formatBatchTags({1, 2}, false), "pbtags = [1,2]");
  std::vector<int> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back(i);
  EXPECT_EQ(formatBatchTags(twelve, false), "pbtags = [1,2,3,4,5,...,8,9,10,11,12]");
  EXPECT_EQ(formatBatchTags(twelve, true), "pbtags = [1,2,3,4,5,6,7,8,9,10,11,12]");
}

}  // namespace
}  // namespace brix

namespace brix {
namespace {

TEST_F(PrimaryListFixture, SameRootSeedRepeatsTheWholeList) {
  auto run = [&] {
    beams({"1 0; T = 150; Xsec = gauss; FWHM = 1; EFWHM = 2", "2 0; T = 100; Xsec = box; FWHM = 2"});
    outputDir = "/nonexistent-brix-test-dir";
    lLoadPBRseed = false;
    randSeedRoot = 2024;
    randSeedPB = 0;
    initRand();
    initRandSeedPB();
    penbeams_all = penbeams;
    lastRayUID = 0;
    return generate({{0, 0, 300}, {0, 1, 200}}, 3);
  };
  const std::vector<Ray> a = run();
  const std::vector<Ray> b = run();
  ASSERT_EQ(a.size(), 500u);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Ray)), 0);
}

}  // namespace
}  // namespace brix
