// Beam-line filter models: parameter strings, apertures, the tabulated transfer functions and the water
// slab, tested against the physics of protons in water.
#include "beam/beamline_filters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "beam/beamline_filter_tables.h"
#include "beam/water_slab.h"
#include "core/random.h"
#include "materials/particle_table.h"
#include "support/regex_literal.h"

using namespace brix;

namespace {

Ray proton(double T, uint64_t seed) {
  Ray r = blankRay();
  r.T = T;
  r.iray = kPROTON;
  r.randState = seed;
  r.v = vec3dRT(0, 0, 1);
  // Mean free paths to the next nuclear interaction, as the primary generation draws them.
  uint64_t s = ~seed;
  r.nlambda = static_cast<float>(-std::log(std::fmax(mydrand(&s), 1e-300)));
  return r;
}

struct FilterMoments {
  double passed = 0, meanT = 0, sdT = 0, sdX = 0, sdTheta = 0, corr = 0;
};

// Sends n protons of energy T along +z from the origin through f and takes the moments of those that pass
// (projected on x).
template <typename Apply>
FilterMoments send(double T, int n, Apply f) {
  double sT = 0, sTT = 0, sx = 0, sxx = 0, st = 0, stt = 0, sxt = 0;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    Ray r = proton(T, 0x9E3779B97F4A7C15ull + 7919ull * i);
    f(r);
    if (r.T < 0) continue;
    ++k;
    const double th = r.v.x / r.v.z;
    sT += r.T, sTT += r.T * r.T, sx += r.x.x, sxx += double(r.x.x) * r.x.x, st += th, stt += th * th, sxt += r.x.x * th;
  }
  FilterMoments m;
  m.passed = double(k) / n;
  m.meanT = sT / k;
  m.sdT = std::sqrt(sTT / k - m.meanT * m.meanT);
  const double mx = sx / k, mt = st / k;
  m.sdX = std::sqrt(sxx / k - mx * mx);
  m.sdTheta = std::sqrt(stt / k - mt * mt);
  m.corr = (sxt / k - mx * mt) / (m.sdX * m.sdTheta);
  return m;
}

std::string loaded(Filter& f, const char* text) {
  testing::internal::CaptureStdout();
  f.load(text);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(BeamlineFilters, ParameterStringsSetTheModels) {
  FieldClip square;
  EXPECT_EQ(loaded(square, "2 3.5"), "\t square clipping with side = 3.5\n");
  EXPECT_EQ(square.version, 2);
  EXPECT_EQ(square.aperture, 3.5);
  EXPECT_EQ(square.name, "nofilter");

  RangeShifter rs;
  EXPECT_EQ(loaded(rs, "1 RS3cmR1 10 left-over"),
            "\t DASK Range Shifter for protons = RS3cmR1\n\t distance of exit surface from isocenter: 10 cm\n"
            "\t rangeshifter Water Equivalent Thickness 3.12\n");
  EXPECT_EQ(rs.modelId, 10);
  EXPECT_FLOAT_EQ(rs.distance, 13.12f);
  EXPECT_EQ(rs.distanceReference, 1);

  RippleFilter ripple;
  loaded(ripple, "1 1.19 0.3 0.1 0.2 90");
  EXPECT_NEAR(ripple.orientation, 1.57079632679487, 1e-12);
  EXPECT_FLOAT_EQ(ripple.density, 1.19f);

  WETFilter wet;
  EXPECT_EQ(loaded(wet, "1 2.5 480"), "\t water equivalent path length: 2.5 cm\n\t filter distance from source: 480 cm\n");
  EXPECT_EQ(wet.distance, 480);
  EXPECT_EQ(wet.distanceReference, 0);

  BeamlineFilter bl;
  loaded(bl, "1");
  EXPECT_EQ(bl.distance, 518);
  EXPECT_EQ(bl.distanceReference, 0);
}

TEST(BeamlineFiltersDeathTest, BadParameterStringsStopTheRun) {
  struct Case {
    const char* what;
    void (*make)();
    const char* message;
  };
  const Case cases[] = {
      {"version", [] { FieldClip("3 1"); }, "Version 3 not supported"},
      {"missing aperture", [] { FieldClip("1"); }, "Error in loading FieldClip parameters: check input file"},
      {"word for a number", [] { WETFilter("1 thick 3"); }, "Error in loading WETFilter parameters: check input file"},
      {"unknown shifter", [] { RangeShifter("1 RS5cm 10"); }, "Error: Range Shifter 'RS5cm' not implemented"},
      {"empty", [] { BeamlineFilter(""); }, "Error in loading BeamlineFilter parameters: check input file"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          std::cout.rdbuf(std::cerr.rdbuf());
          c.make();
        },
        ::testing::ExitedWithCode(1), brixtest::literal(c.message))
        << c.what;
}

TEST(BeamlineFilters, AperturesKeepTheirEdge) {
  struct Case {
    const char* params;
    double x, y;
    bool kept;
  };
  const Case cases[] = {
      {"1 2", 1, 0, true},      {"1 2", 0.8, 0.8, false}, {"1 2", 0, -0.99, true},
      {"2 2", 1, -1, true},     {"2 2", 1.01, 0, false},  {"2 2", 0, -1.01, false},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    FieldClip clip(c.params);
    testing::internal::GetCapturedStdout();
    Ray r = proton(100, 1);
    clip.apply(c.x, c.y, r);
    EXPECT_EQ(r.T > 0, c.kept) << c.params << " at " << c.x << "," << c.y;
  }
}

TEST(BeamlineFilters, ProtonsBelowTheTablesThresholdAreDiscarded) {
  Ray r = proton(14.9, 5);
  apply_P_DASK_BL_F1(r);
  EXPECT_EQ(r.T, kRayFinishedT) << "row 14: 14 MeV protons do not cross 0.25 g/cm2";
  r = proton(59.5, 5);
  apply_RS3cmR1(r);
  EXPECT_EQ(r.T, kRayFinishedT) << "59.5 MeV protons (CSDA range 3.04 g/cm2) stop in 3.12 cm of water";
  r = proton(kRayFinishedT, 5);
  apply_RS3cmR1(r);
  EXPECT_EQ(r.T, kRayFinishedT);
  EXPECT_EQ(r.randState, 5u) << "a discarded particle draws nothing";
}

// 100 MeV protons through the 3.12 cm range shifter. References: residual CSDA range 7.718 - 3.12 =
// 4.598 g/cm2 is that of a 74.9 MeV proton (NIST PSTAR); Bohr straggling over the slab gives 0.62 MeV;
// Highland over 3.12 cm of water at a mean pv of ~160 MeV gives ~0.022 rad; a uniform scattering power
// would give sigma_x = theta L / sqrt(3) = 0.040 cm and rho = sqrt(3)/2, the energy loss along the slab
// shifts both a little lower. About 3 % of the protons are removed by nonelastic collisions on oxygen
// (~290 mb, ICRU 63). Statistical tolerances: 20000 protons give sd errors of 0.5 %.
TEST(BeamlineFilters, RangeShifterMatchesProtonPhysicsInWater) {
  const FilterMoments m = send(100, 20000, [](Ray& r) { apply_RS3cmR1(r); });
  EXPECT_NEAR(m.passed, 0.969, 0.004);
  EXPECT_NEAR(m.meanT, 74.9, 0.15);
  EXPECT_NEAR(m.sdT, 0.62, 0.03);
  EXPECT_NEAR(m.sdTheta, 0.0218, 0.0006);
  EXPECT_NEAR(m.sdX, 0.0365, 0.001);
  EXPECT_NEAR(m.corr, 0.84, 0.02);
  // Every passing proton moved on by the slab's thickness along its direction.
  Ray r = proton(150, 77);
  apply_RS3cmR1(r);
  EXPECT_NEAR(r.x.z, 3.12, 1e-5);
  EXPECT_NE(r.randState, 77u) << "the advanced state is written back";
}

TEST(BeamlineFilters, TablesClampAtTheirLastRow) {
  const FilterMoments at300 = send(300, 4000, [](Ray& r) { apply_RS3cmR1(r); });
  const FilterMoments at350 = send(350, 4000, [](Ray& r) { apply_RS3cmR1(r); });
  const double loss300 = 300 - rangeShifter_RS3cmR1[300][3];
  EXPECT_NEAR(at300.meanT, 300 - loss300, 0.05);
  EXPECT_NEAR(at350.meanT, 350 - loss300, 0.05) << "above the table the last row's loss is kept";
  EXPECT_TRUE(std::isfinite(at350.sdTheta));
  const FilterMoments bl = send(320, 2000, [](Ray& r) { apply_P_DASK_BL_F1(r); });
  EXPECT_NEAR(bl.meanT, 320 - (300 - filter_P_DASK_BL_F1[300][3]), 0.05);
}

TEST(BeamlineFilters, WaterSlabFilterAgreesWithTheRangeShifterAndStopsProtonsShortOfItsThickness) {
  testing::internal::CaptureStdout();
  WETFilter wet("1 3.12 500");
  testing::internal::GetCapturedStdout();
  const FilterMoments m = send(100, 20000, [&](Ray& r) { wet.apply(0, 0, r); });
  EXPECT_NEAR(m.passed, 0.969, 0.004);
  EXPECT_NEAR(m.meanT, 74.9, 0.15);
  EXPECT_NEAR(m.sdT, 0.62, 0.03);
  EXPECT_NEAR(m.sdTheta, 0.0218, 0.0006);
  EXPECT_NEAR(m.corr, 0.84, 0.02);
  // 7.718 g/cm2 is the CSDA range of 100 MeV protons: a slab of 8 cm stops them, one of 7.6 cm lets the
  // few left come out slow.
  testing::internal::CaptureStdout();
  WETFilter thick("1 8 500"), thinner("1 7.6 500");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(send(100, 200, [&](Ray& r) { thick.apply(0, 0, r); }).passed, 0);
  const FilterMoments slow = send(100, 2000, [&](Ray& r) { thinner.apply(0, 0, r); });
  EXPECT_GT(slow.passed, 0.5);
  EXPECT_LT(slow.meanT, 15);
  // A tilted proton crosses the slab on a longer path.
  Ray r = proton(100, 3);
  r.v = vec3dRT(0.6f, 0, 0.8f);
  wet.apply(0, 0, r);
  EXPECT_NEAR(r.T, waterSlabAtRange(waterSlabAt(100).R - 3.9).E, 3.0);
  // Above 300 MeV the excess energy is carried through.
  const FilterMoments hi = send(340, 500, [&](Ray& rr) { wet.apply(0, 0, rr); });
  EXPECT_NEAR(hi.meanT, 340 - (300 - waterSlabAtRange(waterSlabAt(300).R - 3.12).E), 0.1);
}

TEST(BeamlineFilters, NuclearRemovalUsesTheRemainingMeanFreePaths) {
  Ray r = proton(150, 1);
  r.nlambda = 5;
  EXPECT_EQ(checkNuclearInteraction(r, 3.0f), 0);
  // ~0.0098 nonelastic mean free paths per cm of water at 150 MeV (280 mb on oxygen).
  EXPECT_NEAR(5 - r.nlambda, 3 * 0.0094, 0.003);
  r.nlambda = 1e-3f;
  EXPECT_EQ(checkNuclearInteraction(r, 3.0f), 1);
  Ray carbon = proton(150, 1);
  carbon.iray = kPROTON + 10;  // not a proton: no cross section here
  carbon.nlambda = 1e-3f;
  EXPECT_EQ(checkNuclearInteraction(carbon, 3.0f), 0);
  EXPECT_EQ(carbon.nlambda, 1e-3f);
}

TEST(BeamlineFiltersDeathTest, WaterSlabRefusesParticlesItDoesNotModel) {
  testing::internal::CaptureStdout();
  WETFilter wet("1 3 500");
  testing::internal::GetCapturedStdout();
  Ray alpha = proton(100, 1);
  alpha.iray = kPROTON + 3;
  EXPECT_EXIT(wet.apply(0, 0, alpha), ::testing::ExitedWithCode(1), "WETFilter: only protons are modelled");
}
