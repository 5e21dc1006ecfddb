// Single-ray scattering and the scattering test mode: the test writes one line per trial to "mcs.txt" and
// ends the run with status 0; the angles in the table have the model's width.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/colors.h"
#include "core/physics_settings.h"
#include "core/verbosity.h"
#include "materials/particle_table.h"
#include "physics/mcs.h"
#include <filesystem>
#include "records/ray.h"
#include "records/step.h"

namespace brix {
namespace {

class McsRayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    particleManager.reset();
    particleManager.init();
    mcsSigmaCRescaleFactor = 1.0f;
    mcsMode = 6;
    lTracking_mcs = true;
    g = MadHatterPRNG{7, 0x853C49E6748FEA9Bull, 0.0, false};
  }
  void TearDown() override { particleManager.reset(); }
  Ray ray(int iray, double T) {
    Ray r = blankRay();
    r.iray = static_cast<uint8_t>(iray);
    r.T = T;
    r.x = {1, 2, 3};
    r.v = {0, 0, 1};
    return r;
  }
  MadHatterPRNG g;
};

// A scratch folder whose name does not depend on the process: the death test's child process re-runs the
// test body and must write into the same folder as the parent reads.
struct SharedDir {
  explicit SharedDir(const std::string& name)
      : path(std::filesystem::temp_directory_path() / ("brix_physics_" + name)) {
    std::filesystem::create_directories(path);
  }
  ~SharedDir() {
    if (!testing::internal::InDeathTestChild()) std::filesystem::remove_all(path);
  }
  std::string file(const std::string& n) const { return (path / n).string(); }
  std::filesystem::path path;
};

std::vector<std::vector<double>> readTable(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::vector<double> v;
    double x;
    while (s >> x) v.push_back(x);
    rows.push_back(v);
  }
  return rows;
}

TEST_F(McsRayTest, RayWidthsEqualTheStepForms) {
  Ray r = ray(kPROTON, 150.0);
  Step s;
  s.iray = kPROTON;
  s.A.T = 150.0;
  EXPECT_NEAR(Highland(r, 1.0f, 36.08f), Highland(s, 1.0f, 36.08f), 1e-7f);
  EXPECT_NEAR(Highland(r, 1.0f, 36.08f), 7.00e-3f, 0.005e-3f);
  EXPECT_NEAR(RossiGreisenFippel(r, 1.0f, 36.08f), RossiGreisenFippel(s, 1.0f, 36.08f), 1e-7f);
}

TEST_F(McsRayTest, PhotonTestWritesUnchangedLinesAndHalts) {
  SharedDir dir("mcs_photon_test");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  Ray r = ray(kPHOTON, 100.0);
  EXPECT_EXIT(mcsTest(r, g, 0.5f, 3), testing::ExitedWithCode(0), "");
  std::filesystem::current_path(old);
  const auto rows = readTable(dir.file("mcs.txt"));
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row, rows[0]);
    EXPECT_EQ(row[5], 1.0);  // direction 0 0 1
    EXPECT_EQ(row[2], 3.5);  // the end point dz beyond the origin
  }
}

// Done-when: the scattering test mode writes its table. A proton in mode 6 over 1 cm of water at 150 MeV:
// the projected angles have the Rossi-Greisen-Fippel width (5000 trials: 1 % statistics, tolerance 4 %),
// the lateral end points sigma dz / sqrt(3), correlated with the angle as sigma^2 dz / 2.
TEST_F(McsRayTest, ProtonTestWritesTheScatteringTable) {
  SharedDir dir("mcs_proton_test");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  Ray r = ray(kPROTON, 150.0);
  EXPECT_EXIT(mcsTest(r, g, 1.0f, 5000), testing::ExitedWithCode(0), "");
  std::filesystem::current_path(old);
  const auto rows = readTable(dir.file("mcs.txt"));
  ASSERT_EQ(rows.size(), 5000u);
  const double sigma = RossiGreisenFippel(r, 1.0f, 36.08f);
  double tt = 0, xx = 0, tx = 0;
  for (const auto& row : rows) {
    const double t = row[3], x = row[0] - 1.0;
    tt += t * t, xx += x * x, tx += t * x;
    EXPECT_EQ(row[6], 150.0);
    EXPECT_EQ(row[7], 1.0);
  }
  EXPECT_NEAR(std::sqrt(tt / rows.size()) / sigma, 1.0, 0.04);
  EXPECT_NEAR(std::sqrt(xx / rows.size()) / (sigma / std::sqrt(3.0)), 1.0, 0.04);
  EXPECT_NEAR(tx / rows.size() / (sigma * sigma / 2), 1.0, 0.08);
}

TEST_F(McsRayTest, UnsupportedModeHalts) {
  mcsMode = 3;
  Ray r = ray(kPROTON, 150.0);
  EXPECT_EXIT(mcscattering(r, g, 1.0f, 36.08f), testing::ExitedWithCode(0), "");
}

TEST_F(McsRayTest, AngleSamplersOfTheDormantModels) {
  // 2G with all weight on the first width: a Gaussian of that width.
  float par2[3] = {2e-3f, 9.0f, 1.0f};
  double s2 = 0;
  for (int i = 0; i < 20000; ++i) {
    const double a = anglesExtraction_2G(g, par2);
    s2 += a * a;
  }
  EXPECT_NEAR(std::sqrt(s2 / 20000) / 2e-3, 1.0, 0.03);
  // G2R tail C (theta^2 + b)^-p with b = 1e-4, p = 2: Student's t with 3 degrees of freedom scaled by
  // sqrt(b/3), so P(|theta| <= sqrt(b)) = 1/2 + 1/pi (2 % tolerance: 0.3 % statistics and the envelope).
  float parR[7] = {1e-3f, 1e-4f, 2.0f, 1e-4f, 2.0f, 1.0f, 0.0f};
  int inside = 0;
  constexpr int n = 20000;
  for (int i = 0; i < n; ++i) inside += std::fabs(anglesExtraction_G2R(g, parR)) <= 1e-2f;
  EXPECT_NEAR(inside / double(n), 0.5 + 1 / M_PI, 0.02);
}

}  // namespace
}  // namespace brix
