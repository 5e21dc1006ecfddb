// Repetition estimators: nothing written for fewer than two repetitions; with three, the summed dose and
// the sample standard deviation of the repetition doses, read back from the map3d files byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/output_switches.h"
#include "core/phantom_grid.h"
#include "core/run_paths.h"
#include "support/temp_dir.h"
#include "tracking/repetition_estimators.h"

namespace brix {
namespace {

// 1 MeV in 1 mm3 of water (1 mg): 1.602176462e-13 J / 1e-6 kg.
constexpr double kDoseOfOneMeVInOneCubicMillimetre = 1.602176462e-7;

// The float values of a dense map3d file (64-byte header), with its voxel counts.
std::vector<float> readDenseMap3d(const std::string& path, int n[3]) {
  const std::string bytes = brixtest::readFile(path);
  if (bytes.size() < 64 || bytes.compare(0, 4, "MP3D") != 0) return {};
  std::memcpy(n, bytes.data() + 4, 12);
  std::vector<float> v((bytes.size() - 64) / 4);
  std::memcpy(v.data(), bytes.data() + 64, v.size() * 4);
  return v;
}

TEST(RepetitionEstimators, SumAndDeviationOverRepetitionsInDose) {
  brixtest::TempDir dir;
  outputDir = dir.str();
  lMap3d_deflate = false;
  nz[0] = 2;
  nz[1] = nz[2] = 1;
  hs[0] = hs[1] = hs[2] = 0.1f;  // 1 mm voxels
  float edges[3] = {-0.1f, 0.f, 0.1f};
  x = y = z = edges;
  rho.resize(2, 1, 1);
  rho.data[0] = 1.f;  // water
  rho.data[1] = 0.f;  // no mass: no dose
  Edep.resize(2, 1, 1);

  initRepetitionEstimators();
  saveRepetitionEstimators();
  const double deposits[3] = {1, 2, 3};  // MeV in voxel 0, one per repetition
  Edep.data[0] = deposits[0];
  Edep.data[1] = 5;
  scoreRepetitionEstimators();
  saveRepetitionEstimators();  // one repetition: n - 1 = 0, nothing written either
  EXPECT_FALSE(std::filesystem::exists(dir.file("Dose_sum.m3d")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("Dose_stdev.m3d")));
  for (int k = 1; k < 3; ++k) {
    Edep.data[0] = deposits[k];
    scoreRepetitionEstimators();
  }
  EXPECT_EQ(Edep_s0, 3u);
  saveRepetitionEstimators();

  int n[3] = {};
  const std::vector<float> sum = readDenseMap3d(dir.file("Dose_sum.m3d"), n);
  ASSERT_EQ(sum.size(), 2u);
  EXPECT_EQ(n[0], 2);
  EXPECT_NEAR(sum[0], 6 * kDoseOfOneMeVInOneCubicMillimetre, 6e-6 * kDoseOfOneMeVInOneCubicMillimetre);
  EXPECT_EQ(sum[1], 0.f);
  // Deposits 1, 2, 3 MeV: mean 2 MeV, sample standard deviation 1 MeV.
  const std::vector<float> sd = readDenseMap3d(dir.file("Dose_stdev.m3d"), n);
  ASSERT_EQ(sd.size(), 2u);
  EXPECT_NEAR(sd[0], kDoseOfOneMeVInOneCubicMillimetre, 1e-6 * kDoseOfOneMeVInOneCubicMillimetre);
  EXPECT_EQ(sd[1], 0.f);
  EXPECT_FLOAT_EQ(static_cast<float>(Edep.data[0]), 2.f);  // the deposit becomes the mean per repetition

  x = y = z = nullptr;
  rho.resize(0, 0, 0);
  Edep.resize(0, 0, 0);
}

}  // namespace
}  // namespace brix
