// Whole runs of the brix program that end in a dose: the example cases as a user runs them, the Bragg peak
// of 150 MeV protons in water, and the dose unit. The maps are read back by the independent MetaImage
// reader of tests/support, which shares no code with the engine's writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace {

namespace fs = std::filesystem;
using brixtest::MetaImage;
using brixtest::readMetaImage;
using brixtest::RunResult;

const fs::path kExamples = fs::path(BRIX_TEST_SOURCE_DIR) / "examples";

class DoseRun : public brixtest::ProgramRunTest {
 protected:
  // Runs an input folder of examples/ (or of the test's directory) with the given extra options.
  RunResult runCase(const fs::path& inputDir, std::vector<std::string> options) {
    std::vector<std::string> args = {"-i", inputDir.string(), "-f", "brix.inp", "-o", "out", "-V0", "-noplugin"};
    args.insert(args.end(), options.begin(), options.end());
    return run(args);
  }
  MetaImage map(const std::string& name) { return readMetaImage((dir / "out" / "score" / name).string()); }
};

// Depth of the distal 80 % point of the laterally integrated depth dose [cm], linear between voxel centres.
double distalR80(const MetaImage& m, double* peakDepth) {
  const int nxy = m.dims[0] * m.dims[1], nz = m.dims[2];
  const double dz = m.spacing[2] / 10;  // mm -> cm
  std::vector<double> idd(static_cast<std::size_t>(nz), 0.0);
  for (int k = 0; k < nz; ++k)
    for (int i = 0; i < nxy; ++i) idd[std::size_t(k)] += m.values[std::size_t(k) * nxy + i];
  const auto peak = std::max_element(idd.begin(), idd.end());
  const double top = *peak;
  std::size_t j = std::size_t(peak - idd.begin());
  *peakDepth = (double(j) + 0.5) * dz;
  while (j + 1 < idd.size() && idd[j + 1] >= 0.8 * top) ++j;
  if (j + 1 >= idd.size()) return -1;
  const double frac = (idd[j] - 0.8 * top) / (idd[j] - idd[j + 1]);
  return (double(j) + 0.5 + frac) * dz;
}

TEST_F(DoseRun, BraggPeakOf150MeVProtonsInWaterLiesAtTheCsdaRange) {
  // CSDA range of 150 MeV protons in water, PSTAR (NIST), I = 75 eV: 15.77 g/cm2. The distal 80 % point of
  // a pristine peak sits at the mean projected range, which multiple scattering shortens by ~0.2 % from the
  // CSDA range; 2 % leaves room for the 1 mm depth voxels and the statistics of 4000 primaries without
  // hiding a table error in g/cm2 vs cm or a wrong density (either moves the peak by far more).
  constexpr double kCsdaRange = 15.77;      // [g/cm2] = [cm] in water of 1 g/cm3
  constexpr double kRangeTolerance = 0.02;  // relative
  const RunResult r = runCase(kExamples / "water-pencil-beam", {"-nprim", "4000"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const MetaImage dose = map("Phantom.Dose.mhd");
  ASSERT_TRUE(dose.ok) << dose.error;
  ASSERT_EQ(dose.dims[2], 250);
  EXPECT_DOUBLE_EQ(dose.spacing[2], 1.0);
  double peakDepth = 0;
  const double r80 = distalR80(dose, &peakDepth);
  EXPECT_NEAR(r80, kCsdaRange, kRangeTolerance * kCsdaRange) << "peak at " << peakDepth << " cm";
  // The maximum stands just before the distal fall-off: within the last 6 mm before R80 (the peak of a
  // 150 MeV beam lies ~2-4 mm proximal to R80; range straggling is ~1.2 % of the range, sigma ~1.9 mm).
  EXPECT_LT(peakDepth, r80);
  EXPECT_GT(peakDepth, r80 - 0.6);
  // The entrance dose of the laterally integrated curve is a fraction of the peak (roughly 1/4 to 1/6 for
  // a mono-energetic beam in 1 mm bins): a flat or inverted curve means energy loss went wrong.
  const int nxy = dose.dims[0] * dose.dims[1];
  double entrance = 0, atPeak = 0;
  for (int i = 0; i < nxy; ++i) {
    entrance += dose.values[std::size_t(i)];
    atPeak += dose.values[std::size_t(std::lround(peakDepth * 10 - 0.5)) * nxy + i];
  }
  EXPECT_GT(entrance / atPeak, 0.12);
  EXPECT_LT(entrance / atPeak, 0.35);
  // The pencil-beam index of the run: one beam, ID 1, in field 0.
  EXPECT_EQ(brixtest::slurp(dir / "out" / "log" / "pbindex.txt"), "# jpb   pbID   fieldID\n0 1 0\n");
  // The legacy name of the dose map points at the same file.
  EXPECT_TRUE(fs::is_symlink(dir / "out" / "Dose.mhd"));
  EXPECT_TRUE(fs::equivalent(dir / "out" / "Dose.mhd", dir / "out" / "score" / "Phantom.Dose.mhd"));
}

TEST_F(DoseRun, OneMeVStoppedInOneCubicMillimetreOfWaterIsTheDoseUnit) {
  // 1 MeV protons (CSDA range in water ~25 um) stop inside a single 1 mm3 voxel of water: each beam
  // particle leaves 1 MeV in 1 mg, 1.602176462e-13 J / 1e-6 kg = 1.602176462e-7 Gy, whatever the number of
  // primaries that stand for it (primary weight N / nprim). Single-precision maps: 1e-6 relative.
  fs::create_directories(dir / "unit");
  write("unit/brix.inp",
        "nprim = 200\n"
        "region: Phantom ; L = [0.1,0.1,0.1] ; pivot = [0.5,0.5,0] ; voxels = [1,1,1] ; material = water ; "
        "score = [dose, Edep]\n"
        "pb: 1 0 ; particle = proton ; T = 1\n");
  const RunResult r = runCase(dir / "unit", {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const MetaImage dose = map("Phantom.Dose.mhd"), edep = map("Phantom.Edep.mhd");
  ASSERT_TRUE(dose.ok) << dose.error;
  ASSERT_TRUE(edep.ok) << edep.error;
  ASSERT_EQ(dose.values.size(), 1u);
  EXPECT_NEAR(dose.values[0], 1.602176462e-7, 1.602176462e-7 * 1e-6);
  EXPECT_NEAR(edep.values[0], 1.0, 1e-6);
}

TEST_F(DoseRun, SameSeedGivesTheSameDoseOnAnyThreadCount) {
  // Every primary's shower runs on one thread with the primary's own random stream, so the thread count
  // only changes the order in which double sums are added: the single-precision maps agree to rounding
  // (1e-6 relative), and the same thread count gives the same bytes.
  auto doseOf = [&](const char* threads, const char* out) {
    const RunResult r = run({"-i", (kExamples / "two-field-plan").string(), "-f", "brix.inp", "-o", out, "-V0",
                             "-noplugin", "-nprim", "30", "-rseed", "77", "-numThreads", threads});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return brixtest::slurp(dir / out / "score" / "Phantom.Dose.mhd");
  };
  const std::string one = doseOf("1", "t1"), three = doseOf("3", "t3"), again = doseOf("3", "t3b");
  EXPECT_EQ(three, again);
  const MetaImage a = readMetaImage((dir / "t1" / "score" / "Phantom.Dose.mhd").string());
  const MetaImage b = readMetaImage((dir / "t3" / "score" / "Phantom.Dose.mhd").string());
  ASSERT_TRUE(a.ok && b.ok);
  ASSERT_EQ(a.values.size(), b.values.size());
  double total = 0;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    total += a.values[i];
    EXPECT_NEAR(a.values[i], b.values[i], 1e-6 * std::abs(a.values[i])) << "voxel " << i;
  }
  EXPECT_GT(total, 0);
}

TEST_F(DoseRun, PlaneCrossingRecordsGiveTheResidualEnergyAtDepth) {
  // 150 MeV protons cross a plane 10 cm deep in water with a residual CSDA range of 15.77 - 10 = 5.77 g/cm2.
  // PSTAR: R(80 MeV) = 5.184 g/cm2, R(90 MeV) = 6.398 g/cm2; log-log interpolation gives 84.9 MeV. The mean
  // of the primaries' recorded energies is within 1 % of it (range straggling: sigma ~1.5 MeV per proton).
  constexpr double kExpectedEnergy = 84.9;  // [MeV]
  fs::create_directories(dir / "pxs");
  write("pxs/brix.inp",
        "nprim = 200\n"
        "region: Phantom ; L = [10,10,25] ; pivot = [0.5,0.5,0] ; voxels = [1,1,25] ; material = water ; "
        "score = [dose]\n"
        "pb: 1 0 ; particle = proton ; T = 150\n"
        "pxs: ID = 5 ; O = [0,0,10]\n");
  // A fixed seed: the default root seed changes from run to run, and 200 protons leave the mean energy a
  // standard error of about 0.3 % (nuclear elastic events pull single protons far below the mean).
  const RunResult r = runCase(dir / "pxs", {"-rseed", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::ifstream in(dir / "out" / "score" / "PlaneCrossing_5.txt");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "# UID  PDGcode  gen x y z (cm)    cosx cosy cosz     energy (MeV)");
  double sum = 0;
  int n = 0;
  while (std::getline(in, line)) {
    // "UID PDG gen [x,y,z] [cx,cy,cz] T"
    std::istringstream fields(line);
    std::string uid, pdg, gen, x, v;
    double T = 0;
    ASSERT_TRUE(fields >> uid >> pdg >> gen >> x >> v >> T) << line;
    EXPECT_EQ(x.substr(x.rfind(',') + 1), "10]") << line;  // on the plane
    if (pdg != "2212" || gen != "1") continue;
    sum += T;
    ++n;
  }
  // Nuclear interactions remove about 1 % of the protons per cm: most of the 200 arrive.
  EXPECT_GT(n, 160);
  EXPECT_LE(n, 200);
  EXPECT_NEAR(sum / n, kExpectedEnergy, 0.01 * kExpectedEnergy);
}

struct ExampleCase {
  const char* folder;
  std::vector<std::string> maps;  // score/Phantom.<name>.mhd written by the run
};

class ExampleRun : public DoseRun, public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(ExampleRun, RunsToTheEndAndWritesItsMaps) {
  // Few primaries per beam: the case as the user has it, only shorter.
  const ExampleCase& c = GetParam();
  const RunResult r = runCase(kExamples / c.folder, {"-nprim", "20"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Run wallclock time: "), std::string::npos) << r.out;
  for (const std::string& name : c.maps) {
    const MetaImage m = map("Phantom." + name + ".mhd");
    ASSERT_TRUE(m.ok) << name << ": " << m.error;
    bool finite = true;
    double sum = 0, lowest = 0;
    for (float v : m.values) {
      finite = finite && std::isfinite(v);
      sum += v;
      lowest = std::min(lowest, double(v));
    }
    EXPECT_TRUE(finite) << name;
    EXPECT_GT(sum, 0) << name;
    EXPECT_GE(lowest, 0) << name;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "out" / "Dose.mhd"));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleRun,
    ::testing::Values(ExampleCase{"water-pencil-beam", {"Dose", "LETd", "Edep"}},
                      ExampleCase{"head-ct-field", {"Dose", "DoseToWater", "LETd"}},
                      ExampleCase{"two-field-plan", {"Dose", "LETd"}},
                      ExampleCase{"carbon-in-water", {"Dose", "LETd"}}),
    [](const ::testing::TestParamInfo<ExampleCase>& info) {
      std::string name = info.param.folder;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
