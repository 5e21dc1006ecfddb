#include "radiobiology/optimizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "beam/pencil_beams.h"
#include "core/phantom_grid.h"
#include "core/roi_settings.h"
#include "core/thread_locks.h"
#include "geometry/roi.h"

namespace {

using brix::InfluenceColumn;
using brix::Optimizer;
using brix::OptimizerBeams;

// A label grid of n voxels along x (all 0) and the two ROIs the tests use: bit 1 a target, bit 2 an
// organ at risk.
class OptimizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedThreads = brix::pthreads_max_num;
    brix::pthreads_max_num = 3;  // rows and beams spread over several threads
    ptv.name = "PTV";
    ptv.bit = 1;
    oar.name = "OAR";
    oar.bit = 2;
    brix::Rois = {&ptv, &oar};
    brix::ptvMask = 1;
    brix::oarMask = 2;
    brix::oarDefaultWeight = 50.0f;
  }
  void TearDown() override {
    brix::Rois.clear();
    brix::ptvMask = brix::oarMask = 0;
    brix::ROI = brix::Arr3d<int>();
    brix::pthreads_max_num = savedThreads;
  }
  void labels(int nx, int ny, int nz) {
    brix::ROI.resize(nx, ny, nz);
    std::fill(brix::ROI.data, brix::ROI.data + brix::ROI.N, 0);
  }
  // A beam of the given fluence with its column (kept alive by the fixture).
  void addBeam(OptimizerBeams& b, double fluence, std::vector<uint32_t> vox, std::vector<double> dose) {
    voxels.push_back(std::move(vox));
    doses.push_back(std::move(dose));
    b.fluence.push_back(fluence);
    b.columns.push_back(
        InfluenceColumn{int(voxels.back().size()), voxels.back().data(), doses.back().data()});
  }
  // Runs on every thread, however small the problem.
  static std::string runQuietly(Optimizer& o, const OptimizerBeams& b) {
    o.minWorkPerThread = 0;
    testing::internal::CaptureStdout();
    o.run(b);
    return testing::internal::GetCapturedStdout();
  }

  brix::Roi ptv, oar;
  int savedThreads = 0;
  std::vector<std::vector<uint32_t>> voxels;
  std::vector<std::vector<double>> doses;
};

TEST_F(OptimizerTest, OneVoxelOneBeamDoublesTheFluence) {
  labels(1, 1, 1);
  brix::ROI.data[0] = 1;
  ptv.plannedDose = 2.0f;
  OptimizerBeams b;
  addBeam(b, 1.0, {0}, {1.0});
  Optimizer o;
  o.setConv(1e-4);
  o.setIterMax(5000);
  o.setScaleFactor(1.0);
  const std::string out = runQuietly(o, b);
  EXPECT_DOUBLE_EQ(o.getPBPrimaryNum(0), 2.0);
  EXPECT_EQ(o.getCost(), 0.0);
  EXPECT_NE(out.find("   0 Cost:         0.25 \n   0 Cost:            0 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("   2 Cost:            0 Change:   0.0000%\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Num of active voxel: 1\nNum of PTV voxel:    1\nNum of OAR voxel:    0\n"),
            std::string::npos);
}

TEST_F(OptimizerTest, EdgeCases) {
  {
    SCOPED_TRACE("no beams, no ROI voxels");
    labels(2, 1, 1);
    Optimizer o;
    o.setIterMax(10);
    const std::string out = runQuietly(o, OptimizerBeams{});
    EXPECT_NE(out.find("   2 Cost:            0 Change:   0.0000%"), std::string::npos) << out;
    EXPECT_EQ(out.find("   3 Cost"), std::string::npos);
    EXPECT_NE(out.find("Deviation Avg:    nan%"), std::string::npos) << out;
  }
  labels(3, 1, 1);
  brix::ROI.data[0] = 1;
  brix::ROI.data[2] = 2;
  ptv.plannedDose = 2.0f;
  oar.maxDose = 1.0f;
  {
    SCOPED_TRACE("negative limit: no pass; limit 0: one pass, no step");
    for (int limit : {-1, 0}) {
      OptimizerBeams b;
      addBeam(b, 1.0, {0}, {1.0});
      Optimizer o;
      o.setIterMax(limit);
      const std::string out = runQuietly(o, b);
      EXPECT_EQ(o.getPBPrimaryNum(0), 1.0);
      EXPECT_EQ(out.find("Cost:") != std::string::npos, limit == 0) << out;
      EXPECT_NE(out.find("PTV:  Deviation Avg:"), std::string::npos);
    }
  }
  {
    SCOPED_TRACE("a beam that reaches no row keeps its fluence; an OAR under its limit costs nothing");
    OptimizerBeams b;
    addBeam(b, 1.0, {0, 2}, {1.0, 0.5});
    addBeam(b, 3.0, {1}, {7.0});   // voxel 1 is in no ROI
    addBeam(b, 4.0, {99}, {7.0});  // outside the label grid: ignored
    Optimizer o;
    o.setIterMax(50);
    runQuietly(o, b);
    EXPECT_EQ(o.getPBPrimaryNum(1), 3.0);
    EXPECT_EQ(o.getPBPrimaryNum(2), 4.0);
    // One beam, PTV goal 2 at 1 Gy per unit and the OAR limit 1 at 0.5 Gy per unit: fluence 2 meets both.
    EXPECT_NEAR(o.getPBPrimaryNum(0), 2.0, 1e-9);
    EXPECT_NEAR(o.dose[1], 1.0, 1e-9);
    EXPECT_NEAR(o.getCost(), 0.0, 1e-12);
  }
}

TEST_F(OptimizerTest, OvershootingStepsWarnAndNeverTurnAFluenceNegative) {
  labels(1, 1, 1);
  brix::ROI.data[0] = 1;
  ptv.plannedDose = 2.0f;
  OptimizerBeams b;
  addBeam(b, 1.0, {0}, {1.0});
  Optimizer o;
  o.setScaleFactor(2.5);  // first step: x3.5 (3.5 Gy), second: 1 + 2.5 (2/3.5 - 1) < 0
  o.setIterMax(20);
  const std::string out = runQuietly(o, b);
  EXPECT_NE(
      out.find("### WARNING: Divergent cost function! ###\n   2 Cost:            1 Change:  77.7778%\n"),
      std::string::npos)
      << out;
  EXPECT_EQ(o.getPBPrimaryNum(0), 0.0);
}

TEST_F(OptimizerTest, OptimizeDoseReadsAndWritesThePencilBeams) {
  // Two voxels, each with its own beam: goals 2 Gy (PTV) and 1 Gy limit (OAR, reached by beam 0 too).
  labels(3, 1, 1);
  brix::ROI.data[0] = 1;
  brix::ROI.data[1] = 1;
  brix::ROI.data[2] = 2;
  ptv.plannedDose = 2.0f;
  oar.maxDose = 1.0f;
  brix::penbeams.assign(3, brix::PencilBeam());
  brix::penbeams[0].N = 1.0f;
  brix::penbeams[0].voxelIndices = {0, 2};
  brix::penbeams[0].voxelValues = {0.5, 0.25};
  brix::penbeams[0].numVoxels = 2;
  brix::penbeams[1].N = 2.0f;
  brix::penbeams[1].voxelIndices = {1};
  brix::penbeams[1].voxelValues = {0.5};
  brix::penbeams[1].numVoxels = 5;  // larger than the lists: cut to them
  brix::penbeams[2].N = 7.0f;       // no column: keeps its fluence
  const double conv = brix::optConv, scale = brix::optScalingFactor;
  const int limit = brix::optIterMax;
  brix::optConv = 1e-4;
  brix::optIterMax = 5000;
  brix::optScalingFactor = 1.0;
  testing::internal::CaptureStdout();
  brix::optimizeDose();
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(brix::penbeams[0].N, 4.0f, 1e-4);  // 0.5 Gy per unit -> 2 Gy; the OAR gets 1 Gy, its limit
  EXPECT_NEAR(brix::penbeams[1].N, 4.0f, 1e-4);
  EXPECT_EQ(brix::penbeams[2].N, 7.0f);
  brix::penbeams.clear();
  brix::optConv = conv;
  brix::optIterMax = limit;
  brix::optScalingFactor = scale;
}

TEST_F(OptimizerTest, VoxelInTargetAndOrganFillsBothRows) {
  labels(1, 1, 1);
  brix::ROI.data[0] = 3;
  ptv.plannedDose = 2.0f;
  oar.maxDose = 1.0f;
  OptimizerBeams b;
  addBeam(b, 1.0, {0}, {1.5});
  Optimizer o;
  o.setIterMax(0);
  runQuietly(o, b);
  ASSERT_EQ(o.numVxl, 2);
  EXPECT_EQ(o.nPTV, 1);
  EXPECT_EQ(o.Dij[0], 1.5);
  EXPECT_EQ(o.Dij[1], 1.5);
  EXPECT_EQ(o.Dji[1], 1.5);
  // Both rows over or under: PTV (1.5-2)^2/4 + 50 (1.5-1)^2/1.
  EXPECT_NEAR(o.getCost(), 0.0625 + 12.5, 1e-12);
}

TEST_F(OptimizerTest, WithoutATargetTheOptimiserStops) {
  labels(2, 1, 1);
  brix::ROI.data[1] = 2;  // an organ at risk only
  EXPECT_EXIT(brix::requirePlanningROIs(), ::testing::ExitedWithCode(1), "needs a planning target");
  brix::ROI.data[0] = 1;
  brix::requirePlanningROIs();
}

TEST_F(OptimizerTest, MatrixLargerThanTheMachineStopsTheRun) {
  brix::checkInfluenceMatrixMemory(1000, 1000, 1ull << 30);  // 16 MB of 1 GB: fine
  EXPECT_EXIT(
      brix::checkInfluenceMatrixMemory(100000, 100000, 1ull << 30), ::testing::ExitedWithCode(1),
      "influence matrix \\(100000 voxels x 100000 pencil beams, held twice in double precision\\) needs "
      "160 GB but the machine has 1.07 GB");
}

// ---- a small proton plan in water ----

// Depth dose of a proton pencil beam in water per unit fluence (arbitrary units): the Bragg-Kleeman
// range-energy rule R = a E^p (a = 0.0022 cm MeV^-p, p = 1.77; Bortfeld, Med Phys 24 (1997) 2024) gives
// the stopping power S(z) ~ (R - z)^(1/p - 1); folded with a Gaussian range straggling of
// sigma = 0.012 R^0.935 cm (same source). With u = s^p the fold has a smooth integrand.
double depthDose(double z, double R) {
  constexpr double p = 1.77;
  const double sigma = 0.012 * std::pow(R, 0.935);
  const double smax = std::pow(R, 1.0 / p);
  constexpr int n = 400;
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    const double s = (k + 0.5) * smax / n;
    const double zp = R - std::pow(s, p);  // depth where the residual range is s^p
    const double d = (z - zp) / sigma;
    sum += std::exp(-0.5 * d * d);
  }
  return sum * smax / n / (sigma * std::sqrt(2 * M_PI));
}

TEST_F(OptimizerTest, BoxTargetInWaterMeetsItsGoalAndSparesTheOrganBeside) {
  // Water, 0.25 cm voxels: 36 across (y from -4.5 cm) by 64 deep (z from 0). Target: y in [-1.5, 1.5],
  // z in [8, 12] cm, 2 Gy. Organ at risk beside it: y in [2.5, 4], same depths, at most 1 Gy.
  constexpr int ny = 36, nz = 64;
  constexpr double h = 0.25, y0 = -4.5;
  constexpr double kGoal = 2.0, kLimit = 1.0;
  labels(1, ny, nz);
  auto centreY = [&](int j) { return y0 + (j + 0.5) * h; };
  auto centreZ = [&](int k) { return (k + 0.5) * h; };
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j) {
      const double y = centreY(j), z = centreZ(k);
      int& L = brix::ROI.data[brix::ROI.index(0, j, k)];
      if (z > 8 && z < 12 && y > -1.5 && y < 1.5) L |= 1;
      if (z > 8 && z < 12 && y > 2.5 && y < 4.0) L |= 2;
    }
  ptv.plannedDose = float(kGoal);
  oar.maxDose = float(kLimit);

  // Spots every 0.5 cm from 0.5 cm outside the target's sides, Bragg peaks every 0.25 cm from 7.75 to
  // 12.25 cm; lateral spread of a 0.3 cm (sigma) beam in water, widened with depth by scattering (~2 % of
  // the depth).
  OptimizerBeams beams;
  for (double ys = -2.0; ys <= 2.01; ys += 0.5)
    for (double R = 7.75; R <= 12.26; R += 0.25) {
      std::vector<uint32_t> vox;
      std::vector<double> dose;
      for (int k = 0; k < nz; ++k) {
        const double z = centreZ(k);
        const double dd = depthDose(z, R);
        const double sig = 0.3 + 0.02 * z;
        for (int j = 0; j < ny; ++j) {
          const double dy = (centreY(j) - ys) / sig;
          const double d = dd * std::exp(-0.5 * dy * dy) / (sig * std::sqrt(2 * M_PI)) * 0.05;
          if (d < 1e-9) continue;
          vox.push_back(uint32_t(brix::ROI.index(0, j, k)));
          dose.push_back(d);
        }
      }
      addBeam(beams, 1.0, vox, dose);
    }

  Optimizer o;
  o.setConv(1e-4);
  o.setIterMax(5000);
  o.setScaleFactor(1.0);
  testing::internal::CaptureStdout();
  o.run(beams);
  const std::string out = testing::internal::GetCapturedStdout();

  // The dose of every row from the final fluences.
  double ptvSum = 0, ptvMin = 1e9, ptvMax = 0, oarMax = 0;
  for (int i = 0; i < o.numVxl; ++i) {
    const double d = o.dose[std::size_t(i)];
    if (i < o.nPTV) {
      ptvSum += d;
      ptvMin = std::min(ptvMin, d);
      ptvMax = std::max(ptvMax, d);
    } else {
      oarMax = std::max(oarMax, d);
    }
  }
  ASSERT_GT(o.nPTV, 0);
  ASSERT_GT(o.numVxl, o.nPTV);
  const double ptvMean = ptvSum / o.nPTV;
  const std::size_t tail = out.rfind("##########################################");
  std::cout << out.substr(out.rfind("Cost:", tail) - 5) << "PTV mean " << ptvMean << " Gy, min " << ptvMin
            << ", max " << ptvMax << "; OAR max " << oarMax << " Gy\n";
  // Goal: every target voxel within 3 % of 2 Gy; the organ under its limit.
  EXPECT_NEAR(ptvMean, kGoal, 0.03 * kGoal) << out;
  EXPECT_GT(ptvMin, 0.97 * kGoal) << out;
  EXPECT_LT(ptvMax, 1.03 * kGoal) << out;
  EXPECT_LT(oarMax, kLimit) << out;
  for (double w : o.result) EXPECT_GE(w, 0.0);
}

}  // namespace
