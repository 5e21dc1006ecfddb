// Whole runs of brix with influence matrices and with variance-reduction iterations: the per-beam columns
// of a 9-spot proton plan on a water phantom sum to the run's energy-deposit map and each lies under its own
// spot; the two requests together are refused; iterations average the scorers and write the error maps.
// Files are read back with the independent readers of the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/influence_matrix_reader.h"
#include "support/metaimage.h"

namespace {

namespace fs = std::filesystem;

// 1 cm lateral voxels, 5 mm in depth; the entrance face on the plane z = 0.
constexpr const char* kMatrixPhantom =
    "region: Phantom ; L = [12,12,16] ; pivot = [0.5,0.5,0] ; voxels = [12,12,32] ; material = water";
// Field 1 looks along +z at the origin from 50 cm; its spots lie in the plane through the origin.
constexpr const char* kMatrixField =
    "field: 1 ; O = [0,0,-50] ; L = [14,14,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
    "from_distance = 50\n"
    "pbmaster: 1 ; particle = proton ; Xsec = gauss ; FWHM = 1 ; columns = [P.x, P.y, P.z, T, nprim]\n";
constexpr float kSpot[3] = {-3, 0, 3};  // spot positions along x and y [cm]

// Nine spots of 100 MeV protons (range 7.7 cm in water), 40 primaries each.
std::string ninespotPlan() {
  std::ostringstream s;
  int k = 1;
  for (float x : kSpot)
    for (float y : kSpot) s << "pb: " << k++ << " 1 " << x << " " << y << " 0 100 40\n";
  return s.str();
}

class InfluenceMatrixRun : public brixtest::ProgramRunTest {
 protected:
  brixtest::RunResult runInput(const std::string& text) {
    write("brix.inp", text);
    return run({"-f", "brix.inp", "-o", "out", "-noplugin", "-numThreads", "4"});
  }
  std::string out(const std::string& name) const { return (dir / "out" / name).string(); }
};

TEST_F(InfluenceMatrixRun, NineSpotColumnsSumToTheEnergyDepositMapAndLieUnderTheirSpots) {
  const brixtest::RunResult r = runInput(std::string(kMatrixPhantom) +
                                         " ; score = [Edep] ; scoreij = [Edep, dose] ; lWriteIJPerPrim = false\n" +
                                         kMatrixField + ninespotPlan());
  ASSERT_EQ(r.status, 0) << r.err << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  const brixtest::IJFile ij = brixtest::readIJ(out("scoreij/Phantom.Edep.bin"));
  const brixtest::IJFile dose = brixtest::readIJ(out("scoreij/Phantom.Dose.bin"));
  ASSERT_TRUE(ij.ok && dose.ok) << ij.error << dose.error;
  EXPECT_EQ(ij.version, 21);
  EXPECT_EQ(ij.n[0], 12);
  EXPECT_EQ(ij.n[2], 32);
  EXPECT_EQ(ij.npb, 9);
  ASSERT_EQ(ij.records.size(), 9u);
  const brixtest::MetaImage edep = brixtest::readMetaImage(out("score/Phantom.Edep.mhd"));
  ASSERT_TRUE(edep.ok) << edep.error;
  ASSERT_EQ(edep.values.size(), 12u * 12 * 32);

  // Summed over beams, the columns give the map voxel by voxel. Both are single-precision roundings of
  // double sums of the same deposits; nine float terms differ from the float of their sum by at most
  // ~9 x 6e-8, within the 1e-6 asked for.
  std::vector<double> sum(edep.values.size(), 0.0);
  double total = 0;
  for (const brixtest::IJRecord& rec : ij.records)
    for (std::size_t p = 0; p < rec.voxels.size(); ++p) sum[std::size_t(rec.voxels[p])] += rec.values[p];
  for (std::size_t v = 0; v < sum.size(); ++v) {
    ASSERT_NEAR(sum[v], edep.values[v], 1e-6 * std::abs(edep.values[v])) << "voxel " << v;
    total += sum[v];
  }
  // Each beam stands for N = 1 particle (the default; its 40 primaries weigh 1/40 each), so the phantom
  // holds nearly 9 x 100 MeV: a few per cent leave with neutral nuclear secondaries.
  EXPECT_GT(total, 0.85 * 9 * 100);
  EXPECT_LE(total, 9 * 100 * 1.000001);

  // Each beam's column lies under its own spot: its deposit-weighted lateral centre, in room coordinates
  // from the header's first-voxel centre and axes, is within 0.5 cm of the spot (spots are 3 cm apart; the
  // spot sigma is 0.42 cm and multiple scattering widens it to ~0.5 cm at the end of range).
  std::map<int, std::pair<float, float>> spotOf;
  int k = 1;
  for (float x : kSpot)
    for (float y : kSpot) spotOf[1000000 + k++] = {x, y};
  for (std::size_t b = 0; b < ij.records.size(); ++b) {
    const brixtest::IJRecord& rec = ij.records[b];
    ASSERT_TRUE(spotOf.count(rec.id)) << rec.id;
    double w = 0, cx = 0, cy = 0;
    for (std::size_t p = 0; p < rec.voxels.size(); ++p) {
      const int v = rec.voxels[p];
      const int i = v % ij.n[0], j = (v / ij.n[0]) % ij.n[1], l = v / (ij.n[0] * ij.n[1]);
      double pos[3];
      for (int a = 0; a < 3; ++a)
        pos[a] = ij.centre[a] + i * ij.hs[0] * ij.axes[a] + j * ij.hs[1] * ij.axes[3 + a] + l * ij.hs[2] * ij.axes[6 + a];
      w += rec.values[p];
      cx += rec.values[p] * pos[0];
      cy += rec.values[p] * pos[1];
    }
    ASSERT_GT(w, 0) << rec.id;
    EXPECT_NEAR(cx / w, spotOf[rec.id].first, 0.5) << rec.id;
    EXPECT_NEAR(cy / w, spotOf[rec.id].second, 0.5) << rec.id;
    // The dose file lists the same voxels: deposit x 1.602176462e-10 / (0.5 cm3 x 1 g/cm3) Gy.
    ASSERT_EQ(dose.records[b].voxels, rec.voxels);
    for (std::size_t p = 0; p < rec.voxels.size(); ++p)
      ASSERT_NEAR(dose.records[b].values[p], rec.values[p] * 1.602176462e-10 / 0.5,
                  1e-6 * rec.values[p] * 1.602176462e-10 / 0.5);
  }
}

TEST_F(InfluenceMatrixRun, InfluenceMatricesAndVarianceReductionTogetherAreRefused) {
  const brixtest::RunResult r =
      runInput(std::string(kMatrixPhantom) + " ; score = [dose] ; scoreij = [Edep]\n" + kMatrixField +
               ninespotPlan() + "varianceReduction: maxNumIterations = 3\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.err + r.out).find("Variance reduction does not allow ij-scoring"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out("scoreij")));
}

TEST_F(InfluenceMatrixRun, IterationsAverageTheScorersAndWriteTheErrorMaps) {
  const brixtest::RunResult r =
      runInput(std::string(kMatrixPhantom) + " ; score = [dose, Edep]\n" + kMatrixField + ninespotPlan() +
               "varianceReduction: maxNumIterations = 3 ; lWriteDoseStdev = true ; lWriteDoseMeanError = true\n");
  ASSERT_EQ(r.status, 0) << r.err << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  EXPECT_NE(r.out.find("Iteration: 3"), std::string::npos);
  EXPECT_EQ(r.out.find("Iteration: 4"), std::string::npos);
  // Header lines and one line per iteration after the first.
  std::istringstream log(brixtest::slurp(dir / "out" / "log" / "iterations.txt"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(log, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "# mode: Fixed Repeated Iterations");
  EXPECT_EQ(lines[5].substr(0, 2), "3 ");

  // The maps hold the mean over the iterations: the deposit of one delivery of the plan (nearly 9 beams of
  // one 100 MeV particle each), not three times it.
  const brixtest::MetaImage edep = brixtest::readMetaImage(out("score/Phantom.Edep.mhd"));
  ASSERT_TRUE(edep.ok) << edep.error;
  double total = 0;
  for (float v : edep.values) total += v;
  EXPECT_GT(total, 0.85 * 9 * 100);
  EXPECT_LE(total, 9 * 100 * 1.000001);

  // The error of the mean dose is the deviation over the iterations divided by sqrt(3).
  const brixtest::MetaImage sd = brixtest::readMetaImage(out("DoseStdev.mhd"));
  const brixtest::MetaImage err = brixtest::readMetaImage(out("DoseMeanError.mhd"));
  ASSERT_TRUE(sd.ok && err.ok) << sd.error << err.error;
  ASSERT_EQ(sd.values.size(), edep.values.size());
  double largest = 0;
  for (std::size_t v = 0; v < sd.values.size(); ++v) {
    ASSERT_NEAR(err.values[v], sd.values[v] / std::sqrt(3.0), 1e-6 * sd.values[v]);
    largest = std::max(largest, double(sd.values[v]));
  }
  EXPECT_GT(largest, 0);  // independent iterations with fresh seeds differ
}

}  // namespace
