// The optimise-only mode as a user runs it. A plan without regions of interest is set up and stopped with a
// clear message before anything is tracked. A small water plan with a box-shaped target and an organ at
// risk beside it is tracked once, its spot weights fitted and written as a plan file; a normal run of that
// plan file delivers the fitted dose, the target at its planned dose and the organ under its limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

class OptimizeOnlyRun : public ProgramRunTest {};

TEST_F(OptimizeOnlyRun, WithoutPlanningRoisStopsAfterTheSetUp) {
  write("brix.inp",
        "nprim = 100\n"
        "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,20] ; material = water ; "
        "score = [dose]\n"
        "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n");
  const RunResult r = run({"-f", "brix.inp", "-o", "out", "-optimizeOnly"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string all = r.out + r.err;
  EXPECT_NE(all.find("the pencil-beam weight optimiser needs a planning target"), std::string::npos) << all;
  EXPECT_NE(r.out.find("Setting ionization potential of water"), std::string::npos) << r.out;  // set up
  EXPECT_EQ(r.out.find("Tracking particles"), std::string::npos) << r.out;                      // nothing tracked
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "score" / "Phantom.Dose.mhd"));
}

// Water, 6 x 2 x 16 cm: 1 cm voxels across the beam (one 2 cm voxel along y), 0.5 cm in depth; the
// entrance face at z = 0, so the grid centre lies at 8 cm depth.
constexpr const char* kPhantom =
    "region: Phantom ; L = [6,2,16] ; pivot = [0.5,0.5,0] ; voxels = [6,1,32] ; material = water ; "
    "score = [dose]\n";
constexpr const char* kField =
    "field: 1 ; O = [0,0,-50] ; L = [14,14,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
    "from_distance = 50\n"
    "pbmaster: 1 ; particle = proton ; Xsec = gauss ; FWHM = 1 ; "
    "columns = [P.x, P.y, P.z, T, v.x, v.y, v.z, N, nprim, FWHM]\n";
// Target: a 2 x 2 x 2 cm box at x in [-2, 0], 9 to 11 cm deep (voxels i = 1, 2; k = 18..21). Organ at risk:
// the 1 cm column right beside it at x in [0, 1] (i = 3), same depths, limit 0.6 Gy: the lateral penumbra
// of the spots at x = -0.5 cm puts about a quarter of the target dose there.
constexpr const char* kRois =
    "roiType = 1 ; roiP1 = 2 ; roiP2 = 2 ; roiP3 = 2 ; roiOffx = -1 ; roiOffz = 2\n"
    "doseLevel = 2\n"
    "oarType = 1 ; oarP1 = 1 ; oarP2 = 2 ; oarP3 = 2 ; oarOffx = 0.5 ; oarOffz = 2 ; oarMaxDose = 0.6\n";
constexpr double kGoal = 2.0;      // [Gy]
constexpr double kOarLimit = 0.6;  // [Gy]

// Spots: two columns across the target (x = -1.5 and -0.5 cm) by four energies whose Bragg peaks span
// its depth (CSDA ranges in water from about 9.1 cm at 110 MeV to 11.6 cm at 126 MeV, PSTAR), 1e9 protons
// each to start with.
std::string spots() {
  std::ostringstream s;
  int id = 1;
  for (double x : {-1.5, -0.5})
    for (double T : {110.0, 115.0, 120.0, 126.0}) s << "pb: " << id++ << " 1 " << x << " 0 0 " << T << " 0 0 1 1e9 150 1\n";
  return s.str();
}

bool inTarget(int i, int k) { return (i == 1 || i == 2) && k >= 18 && k <= 21; }
bool inOrgan(int i, int k) { return i == 3 && k >= 18 && k <= 21; }

TEST_F(OptimizeOnlyRun, BoxTargetPlanIsFittedWrittenAndDeliveredByANormalRun) {
  write("opt.inp", std::string("nprim = 150\n") + kPhantom + kRois + kField + spots());
  const RunResult fit = run({"-f", "opt.inp", "-o", "opt", "-optimizeOnly", "-rseed", "7", "-noplugin"});
  ASSERT_EQ(fit.status, 0) << fit.err << fit.out.substr(fit.out.size() > 4000 ? fit.out.size() - 4000 : 0);
  const fs::path plan = dir / "opt" / "rtplan_optimized.in";
  ASSERT_TRUE(fs::exists(plan)) << fit.out;
  EXPECT_FALSE(fs::exists(dir / "opt" / "score" / "Phantom.Dose.mhd"));  // the mode writes no run output
  const MetaImage fitted = readMetaImage((dir / "opt" / "Phantom.OptimizedDose.mhd").string());
  ASSERT_TRUE(fitted.ok) << fitted.error;

  // A normal run of the written plan (no ROI keywords needed), same seed.
  write("run.inp", std::string("nprim = 150\n") + kPhantom + "include: opt/rtplan_optimized.in\n");
  const RunResult again = run({"-f", "run.inp", "-o", "run", "-rseed", "7", "-noplugin"});
  ASSERT_EQ(again.status, 0) << again.err << again.out.substr(again.out.size() > 4000 ? again.out.size() - 4000 : 0);
  const MetaImage dose = readMetaImage((dir / "run" / "score" / "Phantom.Dose.mhd").string());
  ASSERT_TRUE(dose.ok) << dose.error;
  ASSERT_EQ(dose.values.size(), fitted.values.size());

  // The delivered dose is the fitted one: the same histories (same seeds and primaries per spot) scored
  // with the fitted weights. Both are double sums rounded to float once; different sums orders across
  // threads leave ~1e-6 relative.
  double peak = 0;
  for (float v : fitted.values) peak = std::max(peak, double(v));
  for (std::size_t v = 0; v < dose.values.size(); ++v)
    ASSERT_NEAR(dose.values[v], fitted.values[v], 1e-5 * peak) << "voxel " << v;

  // Target within 3 % of its planned dose (mean and each voxel); organ under its limit.
  double sum = 0, lo = 1e30, hi = 0, organMax = 0;
  int n = 0;
  for (int k = 0; k < 32; ++k)
    for (int i = 0; i < 6; ++i) {
      const double d = dose.at(i, 0, k);
      if (inTarget(i, k)) {
        sum += d;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
        ++n;
      }
      if (inOrgan(i, k)) organMax = std::max(organMax, d);
    }
  ASSERT_EQ(n, 8);
  EXPECT_NEAR(sum / n, kGoal, 0.03 * kGoal);
  EXPECT_GT(lo, 0.97 * kGoal);
  EXPECT_LT(hi, 1.03 * kGoal);
  EXPECT_LT(organMax, kOarLimit);
}

// A ROI file stops the mode with a clear message before anything is tracked: nothing reads one, and fitting
// against ROIs not loaded would be wrong.
TEST_F(OptimizeOnlyRun, ARoiFileStopsBeforeTracking) {
  write("brix.inp", std::string("nprim = 10\n") + kPhantom + "ROIfname = plan_rois.mhd\n" + kRois + kField + spots());
  const RunResult r = run({"-f", "brix.inp", "-o", "out", "-optimizeOnly", "-noplugin"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("cannot load the region-of-interest file 'plan_rois.mhd'"), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(r.out.find("Tracking particles"), std::string::npos);
}

// The plan of fitted weights gives every beam back as it was tracked, whatever the pbmaster of its field:
// the default field's built-in master (a pin beam, which a Gaussian spot's line used to fall back on), a
// beam whose particle, shape and energy spread are its own, and a master whose columns are not the plan's.
// A normal run of the written plan, with the same seed, delivers the dose the optimiser fitted.
TEST_F(OptimizeOnlyRun, EveryBeamReadsBackFromThePlanAsItWasTracked) {
  const struct {
    const char* what;
    std::string beams;
  } cases[] = {
      {"a Gaussian spot in the default field", "pb: 1 0 ; particle = proton ; T = 120 ; Xsec = gauss ; FWHM = 0.942\n"},
      {"a helium spot with its own energy spread",
       "pb: 1 0 ; particle = He4 ; Tu = 120 ; Xsec = disc ; FWHM = 1 ; Edistrib = gaussian ; Espread = 0.01 ; "
       "alpha = 30 ; VSD = -300\n"},
      {"a field whose pbmaster has other columns",
       "field: 1 ; O = [0,0,-50] ; L = [14,14,30] ; pivot = [0.5,0.5,0.2]\n"
       "pbmaster: 1 ; particle = proton ; Xsec = gauss ; FWHM = 0.8 ; columns = [P.x, P.y, P.z, T, nprim]\n"
       "pb: 1 1 -1 0 0 120 30\npb: 2 1 -0.5 0 0 115 30\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "opt");
    fs::remove_all(dir / "run");
    write("opt.inp", std::string("nprim = 30\n") + kPhantom + kRois + c.beams);
    const RunResult fit = run({"-f", "opt.inp", "-o", "opt", "-optimizeOnly", "-rseed", "7", "-noplugin"});
    ASSERT_EQ(fit.status, 0) << fit.err << fit.out.substr(fit.out.size() > 3000 ? fit.out.size() - 3000 : 0);
    const MetaImage fitted = readMetaImage((dir / "opt" / "Phantom.OptimizedDose.mhd").string());
    ASSERT_TRUE(fitted.ok) << fitted.error;
    write("run.inp", std::string("nprim = 30\n") + kPhantom + "include: opt/rtplan_optimized.in\n");
    const RunResult again = run({"-f", "run.inp", "-o", "run", "-rseed", "7", "-noplugin"});
    ASSERT_EQ(again.status, 0) << slurp(dir / "opt" / "rtplan_optimized.in") << again.err
                               << again.out.substr(again.out.size() > 3000 ? again.out.size() - 3000 : 0);
    const MetaImage dose = readMetaImage((dir / "run" / "score" / "Phantom.Dose.mhd").string());
    ASSERT_TRUE(dose.ok) << dose.error;
    ASSERT_EQ(dose.values.size(), fitted.values.size());
    double peak = 0;
    for (float v : fitted.values) peak = std::max(peak, double(v));
    ASSERT_GT(peak, 0);
    for (std::size_t v = 0; v < dose.values.size(); ++v)
      ASSERT_NEAR(dose.values[v], fitted.values[v], 1e-5 * peak) << "voxel " << v << "\n"
                                                                 << slurp(dir / "opt" / "rtplan_optimized.in");
  }
}

}  // namespace
}  // namespace brixtest

namespace brixtest {
namespace {

// A spot grid laid by a pbmaster with the five columns of a hand-written plan: the grid's plan rtplan.in and
// the plan of fitted weights both read back through that master. A normal run of the fitted plan, on three
// threads with the same seed, delivers the dose the optimiser fitted.
TEST_F(OptimizeOnlyRun, SpotGridOfAFiveColumnMasterReadsBackFromBothPlans) {
  const std::string grid =
      "field: 1 ; O = [0,0,-50] ; L = [14,14,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
      "from_distance = 50\n"
      "pbmaster: 1 ; particle = proton ; T = 118 ; Xsec = gauss ; FWHM = 1 ; columns = [P.x, P.y, P.z, T, nprim]\n"
      "lScanGrid = true ; scanGridLx = 3 ; scanGridLy = 0.5 ; pbSpacing = 1\n";
  write("opt.inp", std::string("nprim = 40\n") + kPhantom + kRois + grid);
  const RunResult fit =
      run({"-f", "opt.inp", "-o", "opt", "-optimizeOnly", "-rseed", "5", "-numThreads", "3", "-noplugin"});
  ASSERT_EQ(fit.status, 0) << fit.err << fit.out.substr(fit.out.size() > 3000 ? fit.out.size() - 3000 : 0);
  const MetaImage fitted = readMetaImage((dir / "opt" / "Phantom.OptimizedDose.mhd").string());
  ASSERT_TRUE(fitted.ok) << fitted.error;
  for (const char* plan : {"rtplan.in", "rtplan_optimized.in"}) {
    SCOPED_TRACE(plan);
    fs::remove_all(dir / "run");
    write("run.inp", std::string("nprim = 40\n") + kPhantom + "include: opt/" + plan + "\n");
    const RunResult again = run({"-f", "run.inp", "-o", "run", "-rseed", "5", "-numThreads", "3", "-noplugin"});
    ASSERT_EQ(again.status, 0) << slurp(dir / "opt" / plan) << again.err
                               << again.out.substr(again.out.size() > 3000 ? again.out.size() - 3000 : 0);
    const MetaImage dose = readMetaImage((dir / "run" / "score" / "Phantom.Dose.mhd").string());
    ASSERT_TRUE(dose.ok) << dose.error;
    ASSERT_EQ(dose.values.size(), fitted.values.size());
    if (std::string(plan) != "rtplan_optimized.in") continue;
    double peak = 0;
    for (float v : fitted.values) peak = std::max(peak, double(v));
    ASSERT_GT(peak, 0);
    for (std::size_t v = 0; v < dose.values.size(); ++v)
      ASSERT_NEAR(dose.values[v], fitted.values[v], 1e-5 * peak) << "voxel " << v << "\n" << slurp(dir / "opt" / plan);
  }
}

}  // namespace
}  // namespace brixtest

namespace brixtest {
namespace {

// Dose levels the optimiser cannot fit in single precision: a planned dose or an organ's limit of 1e30 Gy
// (a lost unit, a stray exponent) is refused at the set-up, naming the key and its line; the fitted dose of
// 1e30 Gy held NaN in a hundred voxels at status 0.
TEST_F(OptimizeOnlyRun, DoseLevelsBeyondAnyTreatmentAreRefused) {
  const std::string plan = std::string(kPhantom) + kField + spots();
  const struct {
    const char* from;
    const char* to;
    const char* words;
  } rows[] = {{"doseLevel = 2", "doseLevel = 1e30", "doseLevel = 1e+30 Gy (line 3 of ./opt.inp)"},
              {"oarMaxDose = 0.6", "oarMaxDose = 1e30", "oarMaxDose = 1e+30 Gy (line 4 of ./opt.inp)"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.to);
    std::string rois = kRois;
    rois.replace(rois.find(row.from), std::string(row.from).size(), row.to);
    fs::remove_all(dir / "opt");
    write("opt.inp", "nprim = 20\n" + rois + plan);
    const RunResult r = run({"-f", "opt.inp", "-o", "opt", "-optimizeOnly", "-numThreads", "4", "-noplugin"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_NE(all.find(row.words), std::string::npos) << all;
    EXPECT_NE(all.find("lies beyond the doses the optimiser plans for"), std::string::npos) << all;
    EXPECT_EQ(all.find("Tracking particles"), std::string::npos) << all;
    EXPECT_FALSE(fs::exists(dir / "opt" / "Phantom.OptimizedDose.mhd"));
  }
}

}  // namespace
}  // namespace brixtest
