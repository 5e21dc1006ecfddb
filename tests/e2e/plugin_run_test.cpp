// Whole runs with plugins: a user source driving the batches, a plugin's RBE calculation in place of the
// built-in models, and plugins the host refuses, which stop the run before anything is tracked. The plugins
// are the plugin tests' fixtures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

#ifdef BRIX_TEST_FIXTURE_PLUGINS

std::string fixtureLibrary(const std::string& name) {
  return std::string(BRIX_TEST_FIXTURE_PLUGINS) + "/" + name + ".so";
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A water phantom 10 x 10 x 20 cm (1 cm columns, 1 mm layers) with its entrance face at z = 0 on the axis
// of the built-in field.
const std::string kWaterPhantom =
    "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [10,10,200] ; material = water ; "
    "score = [dose]\n";

class PluginRun : public ProgramRunTest {
 protected:
  RunResult runWith(const std::string& plugins, const std::string& input) {
    write("brix.inp", input);
    env["BRIXPLUGINS"] = plugins;
    return run({"-f", "brix.inp", "-o", "out"});
  }
};

// Depth [cm] where the depth-dose of column i (summed over y) falls to 80 % of its maximum behind the peak,
// interpolated between the 1 mm layers.
double distal80(const MetaImage& dose, int i) {
  std::vector<double> d(200, 0.0);
  for (int k = 0; k < 200; ++k)
    for (int j = 0; j < 10; ++j) d[k] += dose.at(i, j, k);
  int peak = 0;
  for (int k = 1; k < 200; ++k)
    if (d[k] > d[peak]) peak = k;
  const double level = 0.8 * d[peak];
  for (int k = peak; k + 1 < 200; ++k)
    if (d[k + 1] < level) return 0.1 * (k + 0.5 + (d[k] - level) / (d[k] - d[k + 1]));
  return 20.0;
}

// The user source hands over two pencil beams of field 0, each standing for 1e9 protons: 600 primaries of
// 100 MeV at x = -2.5 cm and 400 of 150 MeV at x = +2.5 cm. In batches of at most 250 primaries the driver
// asks the source for each beam's share batch after batch, 1000 primaries in all, and the particles it
// hands over are those tracked, with the weight of the beam's 1e9 protons:
// - each column's distal 80 % dose lies at the CSDA range of its energy in water (PSTAR: 7.718 and
//   15.77 g/cm2) within 2 mm (1 mm layers), and past 9 cm the 100 MeV column's layers hold on average
//   less than 1 % of its peak layer;
// - the dose of the first centimetre, summed across the 1 cm x 10 cm strip of the column (1 g per layer),
//   is N S/rho per layer: 1e9 x 7.49 and 5.49 MeV cm2/g (PSTAR at the energies of mid-layer, 96.3 and
//   148.3 MeV) x 1.602e-10 Gy g/MeV = 1.200 and 0.880 Gy, from 5 % below (the noise of a few hundred
//   protons) to 20 % above: the build-up of nuclear secondaries adds +5 % on average (runs of ten times the
//   primaries), and the few nonelastic events in the strip, whose heavy fragments stop where they are made,
//   spread it with a long upper tail (400 protons of 150 MeV: standard deviation 2.5 %, +9 % in 1 run of
//   40, +12 % seen once); a doubled weight or a stopping power off by a fifth still falls outside.
TEST_F(PluginRun, UserSourceBeamsAreDeliveredBatchByBatch) {
  const RunResult r = runWith(fixtureLibrary("user_source"), "nprim = 10\nmaxPrimaryPerBatch = 250\n" + kWaterPhantom);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(holds(r.out, "Number of primary particles:   1.00e+03\n")) << r.out;
  EXPECT_TRUE(holds(r.out, "delivering batch no. 4/4")) << r.out;
  const std::string requests = slurp(dir / "out" / "user_source.txt");
  EXPECT_TRUE(holds(requests, "beam requests 1\n")) << requests;
  EXPECT_TRUE(holds(requests, " requests, 600 particles\n")) << requests;
  EXPECT_TRUE(holds(requests, " requests, 400 particles\n")) << requests;
  EXPECT_FALSE(holds(requests, "beam 1: 1 requests")) << requests;  // the beam's share came batch by batch

  const MetaImage dose = readMetaImage((dir / "out" / "score" / "Phantom.Dose.mhd").string());
  ASSERT_TRUE(dose.ok) << dose.error;
  EXPECT_NEAR(distal80(dose, 2), 7.718, 0.2);
  EXPECT_NEAR(distal80(dose, 7), 15.77, 0.2);
  // Past 9 cm the 100 MeV column holds only what secondaries of the other beam leave crossing it.
  double beyond = 0, peak = 0;
  for (int k = 0; k < 200; ++k) {
    double layer = 0;
    for (int j = 0; j < 10; ++j) layer += dose.at(2, j, k);
    peak = std::max(peak, layer);
    if (k >= 90) beyond += layer / 110;
  }
  EXPECT_LT(beyond, 0.01 * peak);
  for (const auto& [column, expected] : {std::pair{2, 1.200}, {7, 0.880}}) {
    double entrance = 0;
    for (int k = 0; k < 10; ++k)
      for (int j = 0; j < 10; ++j) entrance += dose.at(column, j, k) / 10;
    EXPECT_GT(entrance, 0.95 * expected) << column;
    EXPECT_LT(entrance, 1.20 * expected) << column;
  }
}

// A source may hand over particles on a face of the field that lies on the world's face (here a Room of 20 x
// 20 x 120 cm, whose faces the built-in field's back and sides lie on): the 600 particles of beam 1 start
// on the field's back face moving back, out of the world. They leave it at once (the run ended there,
// "ciao at geometryStep", on a particle that went from the field to the world and back). The run goes on:
// beam 2's 150 MeV column still reaches PSTAR's 15.77 g/cm2, and beam 1's column holds only what beam 2's
// secondaries leave in it (under 2 % of beam 2's peak layer).
TEST_F(PluginRun, UserSourceParticlesOnTheWorldsFaceLeaveIt) {
  const RunResult r = runWith(fixtureLibrary("user_source_on_face"),
                              "nprim = 10\nregion: Room ; L = [20,20,120] ; material = vacuum\n" + kWaterPhantom);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(holds(r.out + r.err, "ciao")) << r.out << r.err;
  const MetaImage dose = readMetaImage((dir / "out" / "score" / "Phantom.Dose.mhd").string());
  ASSERT_TRUE(dose.ok) << dose.error;
  EXPECT_NEAR(distal80(dose, 7), 15.77, 0.2);
  double column2 = 0, peak7 = 0;
  for (int k = 0; k < 200; ++k) {
    double a = 0, b = 0;
    for (int j = 0; j < 10; ++j) a += dose.at(2, j, k), b += dose.at(7, j, k);
    column2 = std::max(column2, a);
    peak7 = std::max(peak7, b);
  }
  EXPECT_LT(column2, 0.02 * peak7);
}

// The user source names its particles with UIDs of its own (0, 1, 2, ...): the secondaries made after the
// source handed them over take UIDs after theirs. In one batch no two particles share a UID. (Over several
// batches the source's own numbering decides: the engine keeps the UIDs a source gives.)
TEST_F(PluginRun, SecondariesOfUserSourceParticlesTakeUidsOfTheirOwn) {
  write("brix.inp", "nprim = 10\nmaxPrimaryPerBatch = 1000\nlWriteEachUID = true\nrandSeedRoot = 7\n" + kWaterPhantom);
  env["BRIXPLUGINS"] = fixtureLibrary("user_source");
  // One thread: the notices are not cut by another thread's progress marks.
  const RunResult r = run({"-f", "brix.inp", "-o", "out", "-V0", "-numThreads", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<long long> uids = announcedUids(r.out);
  const std::set<long long> distinct(uids.begin(), uids.end());
  ASSERT_GT(uids.size(), 1000u) << "no secondaries: the test shows nothing";
  EXPECT_EQ(distinct.size(), uids.size());
}

// A plugin that supplies the RBE calculation: its init hook receives the run's input at the set-up and its
// calculation runs once at the end of the run, in place of the built-in models the input selects (which a
// warning names); the timing summary counts it. A failed RBE set-up, or a plugin without the calculation,
// stops the run at the set-up, before anything is tracked.
TEST_F(PluginRun, APluginSuppliesTheRbeCalculation) {
  const std::string input = "nprim = 20\nRBE_Constant = 1.1\n" + kWaterPhantom +
                            "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n";
  const RunResult ok = runWith(fixtureLibrary("rbe_supplier"), input);
  ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_EQ(slurp(dir / "out" / "plugin_rbe.txt"), "calls 1\ninput yes\n");
  EXPECT_TRUE(holds(ok.out, "\tRBE calculation supplied by plugin " +
                                std::filesystem::canonical(fixtureLibrary("rbe_supplier")).string() + "\n"))
      << ok.out;
  EXPECT_TRUE(holds(ok.out + ok.err, "replaces the models the input selects (Constant)")) << ok.out << ok.err;
  EXPECT_TRUE(holds(ok.out, "          RBE models ")) << ok.out;
  EXPECT_FALSE(holds(ok.out + ok.err, "not available")) << ok.out << ok.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "RBE" / "Phantom.DoseBio_Constant.mhd"));

  struct Failing {
    std::string plugin;
    std::string message;
  };
  for (const Failing& f : std::vector<Failing>{
           {"rbe_failing", " failed (UserHook_RBEManager_init returned 3)"},
           {"rbe_init_only", "exports UserHook_RBEManager_init but not UserHook_RBEManager_calculateRBE"}}) {
    SCOPED_TRACE(f.plugin);
    std::filesystem::remove_all(dir / "out");
    const RunResult r = runWith(fixtureLibrary(f.plugin), input);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(holds(r.out + r.err, f.message)) << r.out << r.err;
    EXPECT_FALSE(holds(r.out, "Start tracking now:")) << r.out;
  }
}

// A plugin's RBE calculation reads the Phantom's LETd map the run scored (get_NamedArr3d_float64 "LETd"),
// the map its init asked for by switching LETd scoring on: 100 MeV protons have an LETd at the entrance of
// PSTAR's 7.29 MeV cm2/g (at 99.6 MeV, mid-layer; within 10 %, with nuclear interactions off: a single slow
// proton from a nuclear event that stops in the first millimetre can double the LETd of a few hundred
// primaries there), and the largest value, near the end of range, is several times that.
TEST_F(PluginRun, APluginsRbeCalculationReadsTheLetdMapOfTheRun) {
  const std::string input = "nprim = 300\nlTracking_nuc_el = false\nlTracking_nuc_inel = false\n" + std::string("region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; "
                            "voxels = [10,10,200] ; material = water ; score = [dose, RBE]\n") +
                            "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n";
  const RunResult r = runWith(fixtureLibrary("rbe_letd_reader"), input);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::istringstream said(slurp(dir / "out" / "plugin_rbe.txt"));
  std::string line, word;
  int nx = 0, ny = 0, nz = 0;
  double entrance = 0, largest = 0;
  while (std::getline(said, line))
    if (line.rfind("letd ", 0) == 0) std::istringstream(line) >> word >> nx >> ny >> nz >> entrance >> largest;
  EXPECT_EQ(nx, 10);
  EXPECT_EQ(ny, 10);
  EXPECT_EQ(nz, 200);
  EXPECT_NEAR(entrance, 7.29, 0.73) << slurp(dir / "out" / "plugin_rbe.txt");
  EXPECT_GT(largest, 3 * entrance);
}

// A plugin library that others could swap, named by BRIXPLUGINS or found through a "searchpath:" line of
// the input, is never opened (its constructor would leave the marker file): the run says once that it is
// refused and why (it said "skipped", then stopped), prints the failure report and stops with status 1
// before any tracking.
TEST_F(PluginRun, UnsafePluginsStopTheRunBeforeAnythingRuns) {
  const std::filesystem::path open = dir / "open";
  std::filesystem::create_directories(open);
  std::filesystem::copy_file(fixtureLibrary("marker"), open / "marker.so");
  chmod(open.c_str(), 0777);
  const std::filesystem::path marker = dir / "constructor-ran";
  env["BRIX_FIXTURE_MARKER"] = marker.string();
  const std::string input = "nprim = 10\n" + kWaterPhantom;
  struct Case {
    std::string plugins;
    std::string searchPath;
  };
  for (const Case& c : std::vector<Case>{{(open / "marker.so").string(), ""}, {"", open.string()}}) {
    SCOPED_TRACE(c.plugins + c.searchPath);
    const RunResult r =
        runWith(c.plugins, (c.searchPath.empty() ? "" : "searchpath: " + c.searchPath + "\n") + input);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(holds(r.out + r.err, "Error: plugin " + std::filesystem::canonical(open / "marker.so").string() +
                                         " is refused and not opened: " + open.string() +
                                         " is writable by others, who could replace the library with code of "
                                         "their own (chmod o-w " + open.string() + " to use it)\n"))
        << r.out << r.err;
    EXPECT_FALSE(holds(r.out + r.err, "skipped")) << r.out << r.err;
    EXPECT_TRUE(holds(r.out + r.err, "Errors were found with plugins.\n")) << r.out << r.err;
    EXPECT_FALSE(holds(r.out, "Start tracking now:")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the library was opened";
  }
  chmod(open.c_str(), 0755);
}

#endif  // BRIX_TEST_FIXTURE_PLUGINS

}  // namespace

#ifdef BRIX_TEST_FIXTURE_PLUGINS
namespace {

// A source may hand over particles exactly on a face of the field's box: a face belongs to the box, as a
// region's faces are its own. Beam 1's 600 protons of 100 MeV start on the back face (z = -10 cm of a 20 cm
// field) moving forward, in a field turned by 36.9 degrees, whose way to the room rounds that face a hair
// outside the box: they were counted outside the field and the run stopped. Now both beams reach a water
// cube of 40 cm around the isocentre and stop in it: the energy it takes is that of both beams, 1e9 x (100
// + 150) MeV, less what nonelastic nuclear reactions carry away (about 4 %: 142.7 of 150 MeV stay at 150
// MeV, see the GPU comparison, and less at 100 MeV), from 0.93 to 0.985 of it; without beam 1 it would be
// under 0.6. A start 0.1 mm behind the face is outside the field and still stops the run (status 255).
TEST_F(PluginRun, UserSourceParticlesOnTheFieldsBackFaceStartInTheField) {
  const std::string input =
      "nprim = 10\n"
      "field: 0 ; pivot = [0.5,0.5,0.5] ; L = [20,20,20] ; O = [-30,0,-40] ; u = [0,1,0] ; look_at = [0,0,0]\n"
      "region: Phantom ; L = [40,40,40] ; pivot = [0.5,0.5,0.5] ; voxels = [1,1,1] ; material = water ; "
      "score = [Edep]\n";
  const RunResult face = runWith(fixtureLibrary("user_source_back_face"), input);
  ASSERT_EQ(face.status, 0) << face.out << face.err;
  EXPECT_FALSE(holds(face.out + face.err, "outside")) << face.out << face.err;
  EXPECT_TRUE(holds(face.out, "Number of primary particles:   1.00e+03\n")) << face.out;
  const MetaImage edep = readMetaImage((dir / "out" / "score" / "Phantom.Edep.mhd").string());
  ASSERT_TRUE(edep.ok) << edep.error;
  const double beams = 1e9 * (100.0 + 150.0);
  EXPECT_GT(edep.at(0, 0, 0), 0.93 * beams);
  EXPECT_LT(edep.at(0, 0, 0), 0.985 * beams);

  std::filesystem::remove_all(dir / "out");
  const RunResult behind = runWith(fixtureLibrary("user_source_behind_field"), input);
  EXPECT_EQ(behind.status, 255) << behind.out << behind.err;
  EXPECT_TRUE(holds(behind.out + behind.err, "600 of 600 primaries of pencil beam 1 of the plan"))
      << behind.out << behind.err;
}

}  // namespace
#endif  // BRIX_TEST_FIXTURE_PLUGINS
}  // namespace brixtest
