// Spot grids as a user asks for them: a field's pencil-beam master with lScanGrid, a scanning window and a
// spot spacing gives a 3 x 3 grid whose nine spots deposit their dose where they stand in a thin water slab,
// and whose plan file rtplan.in, read back as the input of a second run, delivers the same dose. A window
// wider than the field's box is cut to the box less the spot's margin, so the grid is delivered whole; a
// grid that does lose its primaries out of the field is reported spot by spot. A master given for the
// default field without a field block is that field's one master.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

class SpotGridRun : public ProgramRunTest {};

// Water, 5 x 5 cm across in 1 cm voxels (centres at -2 .. 2 cm), 1 cm deep in one voxel: 100 MeV protons
// (CSDA range 7.7 cm, PSTAR) cross it with ~7.3 MeV/cm each.
constexpr const char* kGridSlab =
    "region: Phantom ; L = [5,5,1] ; pivot = [0.5,0.5,0] ; voxels = [5,5,1] ; material = water ; "
    "score = [dose]\n";
// One field on the z axis and its master: 0.3 cm FWHM spots, so that more than 99.99 % of a spot's
// protons enter within 0.5 cm of its centre (sigma 0.13 cm; scattering in 1 cm of water adds ~0.01 cm).
constexpr const char* kGridFieldAndMaster =
    "field: 1 ; O = [0,0,-50] ; L = [10,10,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
    "from_distance = 50\n"
    "pbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.3 ; "
    "columns = [P.x, P.y, P.z, T, v.x, v.y, v.z, N, nprim, FWHM]\n";
// A 2 x 2 cm window at 1 cm spacing: spots at -1, 0 and 1 cm on both axes.
constexpr const char* kGridKeys = "lScanGrid = true ; scanGridLx = 2 ; scanGridLy = 2 ; pbSpacing = 1\n";
constexpr int kGridPrimaries = 300;

TEST_F(SpotGridRun, ThreeByThreeGridLandsWhereItBelongsAndItsPlanReadsBack) {
  write("grid.inp", std::string("nprim = ") + std::to_string(kGridPrimaries) + "\n" + kGridSlab + kGridFieldAndMaster + kGridKeys);
  const RunResult r = run({"-f", "grid.inp", "-o", "grid", "-rseed", "11", "-noplugin", "-V0"});
  ASSERT_EQ(r.status, 0) << r.err << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);

  // The plan file: the field and master lines, the totals, and nine spots on the 1 cm grid.
  const fs::path plan = dir / "grid" / "rtplan.in";
  ASSERT_TRUE(fs::exists(plan)) << r.out;
  const std::string text = slurp(plan);
  EXPECT_EQ(text.rfind("field:", 0), 0u) << text;
  EXPECT_NE(text.find("pbmaster: 1"), std::string::npos) << text;
  EXPECT_NE(text.find("numPB 9 totNumParticles 9\n"), std::string::npos) << text;
  std::set<std::pair<int, int>> spots;
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("pb: ", 0) != 0) continue;
    std::istringstream in(l.substr(4));
    std::string id, field;
    double px, py, pz, T, vx, vy, vz, N, fwhm;
    int n;
    ASSERT_TRUE(in >> id >> field >> px >> py >> pz >> T >> vx >> vy >> vz >> N >> n >> fwhm) << l;
    EXPECT_EQ(field, "Field_1");
    EXPECT_EQ(pz, 0);
    EXPECT_EQ(T, 100);
    EXPECT_EQ(vz, 1);
    EXPECT_EQ(n, kGridPrimaries);
    EXPECT_FLOAT_EQ(float(fwhm), 0.3f);
    EXPECT_EQ(px, std::round(px)) << l;
    EXPECT_EQ(py, std::round(py)) << l;
    spots.insert({int(px), int(py)});
  }
  EXPECT_EQ(spots.size(), 9u);
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y) EXPECT_EQ(spots.count({x, y}), 1u) << x << "," << y;

  // The dose: each of the nine inner voxels holds one spot's dose, the ring around them (nothing aimed
  // there) next to none. Same spots, same primaries: the nine agree within their statistics (300 protons
  // of ~7.3 MeV each with ~3 % energy-loss spread and a few nuclear losses: a few per cent).
  const MetaImage dose = readMetaImage((dir / "grid" / "score" / "Phantom.Dose.mhd").string());
  ASSERT_TRUE(dose.ok) << dose.error;
  ASSERT_EQ(dose.values.size(), 25u);
  double inner = 0, lo = 1e30, hi = 0, ring = 0;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) {
      const double d = dose.at(i, j, 0);
      if (i >= 1 && i <= 3 && j >= 1 && j <= 3) {
        inner += d;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
      } else {
        ring = std::max(ring, d);
      }
    }
  const double mean = inner / 9;
  ASSERT_GT(mean, 0);
  EXPECT_GT(lo, 0.9 * mean);
  EXPECT_LT(hi, 1.1 * mean);
  EXPECT_LT(ring, 0.02 * mean);

  // The plan file is an input of this program: a run of it (no scan grid asked) tracks the same nine
  // spots with the same seeds and gives the same dose.
  write("again.inp", std::string("nprim = ") + std::to_string(kGridPrimaries) + "\n" + kGridSlab + "include: grid/rtplan.in\n");
  const RunResult again = run({"-f", "again.inp", "-o", "again", "-rseed", "11", "-noplugin", "-V0"});
  ASSERT_EQ(again.status, 0) << again.err << again.out.substr(again.out.size() > 4000 ? again.out.size() - 4000 : 0);
  EXPECT_FALSE(fs::exists(dir / "again" / "rtplan.in"));  // beams given: no skimming, no plan written
  const MetaImage same = readMetaImage((dir / "again" / "score" / "Phantom.Dose.mhd").string());
  ASSERT_TRUE(same.ok) << same.error;
  ASSERT_EQ(same.values.size(), dose.values.size());
  // Double sums rounded to float once; other summation orders across threads leave ~1e-6 relative.
  for (std::size_t v = 0; v < dose.values.size(); ++v) EXPECT_NEAR(same.values[v], dose.values[v], 1e-5 * hi) << v;
}

// The dose of a thin slab of voxels 1 cm square and 1 cm deep, by voxel (x fastest).
std::vector<double> slabDose(const fs::path& mhd, std::size_t voxels) {
  const MetaImage dose = readMetaImage(mhd.string());
  EXPECT_TRUE(dose.ok) << dose.error;
  EXPECT_EQ(dose.values.size(), voxels);
  return std::vector<double>(dose.values.begin(), dose.values.end());
}

// A window wider than the field's 10 x 6 cm box (100 x 4 cm at 1 cm spacing, Gaussian spots of 0.3 cm FWHM)
// is cut to the box less 3.5 sigma of the spot: 9 x 5 = 45 spots, x -4 .. 4, y -2 .. 2, none on the faces
// at x = +-5 where half of a spot's primaries would start outside the field. Every planned spot delivers:
// the slab's voxels (centres on the whole centimetres, 11 x 7 of them) take dose under the 45 spots and
// little in the ring at x = +-5 and y = +-3.
TEST_F(SpotGridRun, WindowWiderThanTheBoxIsCutToItLessTheSpotMarginAndDelivered) {
  write("grid.inp",
        "nprim = 20\n"
        "region: Phantom ; L = [11,7,1] ; pivot = [0.5,0.5,0] ; voxels = [11,7,1] ; material = water ; "
        "score = [dose]\n"
        "field: 1 ; O = [0,0,-50] ; L = [10,6,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
        "from_distance = 50\n"
        "pbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.3 ; "
        "columns = [P.x, P.y, P.z, T, v.x, v.y, v.z, N, nprim, FWHM]\n"
        "lScanGrid = true ; scanGridLx = 100 ; scanGridLy = 4 ; pbSpacing = 1\n");
  const RunResult r = run({"-f", "grid.inp", "-o", "grid", "-rseed", "3", "-noplugin", "-V1"});
  ASSERT_EQ(r.status, 0) << r.err << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  EXPECT_NE(r.out.find("Spot grid of field Field_1: x -4 .. 4 cm, y -2 .. 2 cm, 9 x 5 = 45 spots"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("the bare cut to the box would have laid 55 spots, 10 of them on the box's faces\n"),
            std::string::npos)
      << r.out;
  const std::string plan = slurp(dir / "grid" / "rtplan.in");
  EXPECT_NE(plan.find("numPB 45 totNumParticles 45\n"), std::string::npos) << plan;
  const std::vector<double> dose = slabDose(dir / "grid" / "score" / "Phantom.Dose.mhd", 77);
  ASSERT_EQ(dose.size(), 77u);
  double lo = 1e30, hi = 0, ring = 0;
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 11; ++i) {
      const double d = dose[std::size_t(j * 11 + i)];
      if (i >= 1 && i <= 9 && j >= 1 && j <= 5) {
        lo = std::min(lo, d);
        hi = std::max(hi, d);
      } else {
        ring = std::max(ring, d);
      }
    }
  // 20 protons of ~7.3 MeV each per spot, a few per cent of energy-loss spread: the 45 agree within 20 %.
  ASSERT_GT(lo, 0);
  EXPECT_LT(hi, 1.2 * lo);
  // A spot laid on a face (x = +-5) would give its ring voxel about a spot's dose; the outer spots, half a
  // voxel from the ring, give it only what their tails and secondaries carry across (~0.1 of a spot's).
  EXPECT_LT(ring, 0.3 * lo);
}

// A grid on the default window (100 x 100 cm) of the built-in field (20 x 20 cm) with a 1 cm FWHM spot: the
// window is cut to the box less 1.5 cm, so the spots at +-10 cm on the box's faces are not laid and the
// grid of 9 x 9 spots (2 cm apart, -8 .. 8) is delivered.
TEST_F(SpotGridRun, GridOnTheDefaultWindowOfTheBuiltInFieldIsDelivered) {
  write("grid.inp",
        "nprim = 20\n"
        "region: Phantom ; L = [22,22,1] ; pivot = [0.5,0.5,0] ; voxels = [11,11,1] ; material = water ; "
        "score = [dose]\n"
        "pbmaster: 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 1\n"
        "lScanGrid = true ; pbSpacing = 2\n");
  const RunResult r = run({"-f", "grid.inp", "-o", "grid", "-rseed", "5", "-noplugin", "-V1"});
  ASSERT_EQ(r.status, 0) << r.err << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  EXPECT_NE(r.out.find("Spot grid of field Field_0: x -8 .. 8 cm, y -8 .. 8 cm, 9 x 9 = 81 spots"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("would have laid 121 spots, 40 of them on the box's faces\n"), std::string::npos) << r.out;
  const std::vector<double> dose = slabDose(dir / "grid" / "score" / "Phantom.Dose.mhd", 121);
  ASSERT_EQ(dose.size(), 121u);
  double inner = 0, ring = 0;
  for (int j = 0; j < 11; ++j)
    for (int i = 0; i < 11; ++i) {
      const double d = dose[std::size_t(j * 11 + i)];
      if (i >= 1 && i <= 9 && j >= 1 && j <= 9)
        inner = inner == 0 ? d : std::min(inner, d);
      else
        ring = std::max(ring, d);
    }
  ASSERT_GT(inner, 0);
  // The ring's voxels (centres at +-10 cm) lie 2 cm, 2 sigma, from the nearest spots: a few per cent of a
  // spot's voxel dose at most.
  EXPECT_LT(ring, 0.2 * inner);
}

// A grid whose primaries do start outside the field (the field's box lies ahead of its origin, where every
// spot starts): the run stops with status -1, and each spot's line names it by its place in the plan and its
// position, not by the master's tag that all spots of the grid share.
TEST_F(SpotGridRun, OutOfFieldReportNamesEachSpotByItsPlaceAndPosition) {
  write("grid.inp",
        "nprim = 20\n"
        "region: Phantom ; L = [5,5,1] ; pivot = [0.5,0.5,0] ; voxels = [5,5,1] ; material = water ; score = [dose]\n"
        "field: 1 ; O = [0,0,-50] ; L = [10,10,30] ; pivot = [0.5,0.5,-0.1] ; u = [0,1,0] ; look_at = [0,0,0] ; "
        "from_distance = 50\n"
        "pbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.3\n"
        "lScanGrid = true ; scanGridLx = 2 ; scanGridLy = 0.5 ; pbSpacing = 1\n");
  const RunResult r = run({"-f", "grid.inp", "-o", "grid", "-noplugin", "-V0"});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  const std::string all = r.out + r.err;
  for (const char* line : {"20 of 20 primaries of pencil beam 1 of the plan (ID 1, at P = (-1, 0, 0) cm",
                           "20 of 20 primaries of pencil beam 2 of the plan (ID 2, at P = (0, 0, 0) cm",
                           "20 of 20 primaries of pencil beam 3 of the plan (ID 3, at P = (1, 0, 0) cm"})
    EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
  EXPECT_EQ(all.find("pencil beam 1000000"), std::string::npos) << all;
  // The table's tags tell the spots apart too: field number x 1000000 + spot number.
  EXPECT_NE(all.find("\n1000003\t20\t20\t100%"), std::string::npos) << all;
}

// A master for the default field, given without a field block, is that field's one master: the run tracks
// its central beam with the master's energy. 70 MeV protons stop at 4.08 cm of water (CSDA range, PSTAR),
// nowhere near the 7.7 cm of the built-in master's 100 MeV.
TEST_F(SpotGridRun, MasterOfTheDefaultFieldWithoutAFieldBlockIsTheOneUsed) {
  write("brix.inp",
        "nprim = 400\n"
        "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [1,1,50] ; material = water ; "
        "score = [dose]\n"
        "pbmaster: 0 ; particle = proton ; T = 70 ; Xsec = gauss ; FWHM = 0.5\n");
  const RunResult r = run({"-f", "brix.inp", "-o", "out", "-noplugin", "-V0"});
  ASSERT_EQ(r.status, 0) << r.err << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  const MetaImage dose = readMetaImage((dir / "out" / "score" / "Phantom.Dose.mhd").string());
  ASSERT_TRUE(dose.ok) << dose.error;
  ASSERT_EQ(dose.values.size(), 50u);
  const auto peak = std::max_element(dose.values.begin(), dose.values.end());
  const double depth = (double(peak - dose.values.begin()) + 0.5) * 0.2;  // voxel centre [cm]
  // The Bragg peak lies a few millimetres short of the CSDA range; 0.2 cm voxels.
  EXPECT_GT(depth, 3.5);
  EXPECT_LT(depth, 4.3);
}

}  // namespace
}  // namespace brixtest

namespace brixtest {
namespace {

// The plan file of a grid reads back whatever columns the pbmaster that laid it names: none (the master's
// definitions only), the five of a hand-written plan, the plan's own ten, and the ten with a spot wider along
// y than along x (the FWHM column carries a single width). A run of the plan file with the same seed, on
// three threads, tracks the same spots with the same primaries and gives the grid's dose.
TEST_F(SpotGridRun, PlanReadsBackWhateverColumnsItsMasterNames) {
  const char* const ten = "columns = [P.x, P.y, P.z, T, v.x, v.y, v.z, N, nprim, FWHM]";
  const struct {
    const char* what;
    std::string master;
  } cases[] = {
      {"a master without columns", "pbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.3\n"},
      {"the five columns of a hand-written plan",
       "pbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.3 ; columns = [P.x, P.y, P.z, T, nprim]\n"},
      {"the plan's ten columns",
       std::string("pbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.3 ; ") + ten + "\n"},
      {"the ten columns and a spot wider along y",
       std::string("pbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHMx = 0.3 ; FWHMy = 0.6 ; ") + ten +
           "\n"},
  };
  const std::string field =
      "field: 1 ; O = [0,0,-50] ; L = [10,10,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
      "from_distance = 50\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "grid");
    fs::remove_all(dir / "again");
    write("grid.inp", std::string("nprim = 60\n") + kGridSlab + field + c.master + kGridKeys);
    const RunResult r = run({"-f", "grid.inp", "-o", "grid", "-rseed", "17", "-numThreads", "3", "-noplugin", "-V0"});
    ASSERT_EQ(r.status, 0) << r.err << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    const std::string plan = slurp(dir / "grid" / "rtplan.in");
    ASSERT_NE(plan.find("numPB 9 totNumParticles 9\n"), std::string::npos) << plan;

    write("again.inp", std::string("nprim = 60\n") + kGridSlab + "include: grid/rtplan.in\n");
    const RunResult again =
        run({"-f", "again.inp", "-o", "again", "-rseed", "17", "-numThreads", "3", "-noplugin", "-V0"});
    ASSERT_EQ(again.status, 0) << plan << again.err
                               << again.out.substr(again.out.size() > 3000 ? again.out.size() - 3000 : 0);
    EXPECT_EQ((again.out + again.err).find("Error"), std::string::npos) << again.out << again.err;
    const std::vector<double> first = slabDose(dir / "grid" / "score" / "Phantom.Dose.mhd", 25);
    const std::vector<double> second = slabDose(dir / "again" / "score" / "Phantom.Dose.mhd", 25);
    ASSERT_EQ(first.size(), 25u);
    ASSERT_EQ(second.size(), 25u);
    const double peak = *std::max_element(first.begin(), first.end());
    ASSERT_GT(peak, 0);
    // Same histories: double sums rounded to float once; other summation orders across threads leave ~1e-6.
    for (std::size_t v = 0; v < first.size(); ++v)
      EXPECT_NEAR(second[v], first[v], 1e-5 * peak) << "voxel " << v << "\n" << plan;
  }
}

// lScanGrid beside beams the input gives (its own pb: line, or the plan file of an earlier grid included
// with the grid keys kept) lays no grid: the run tracks the beams given and says so once, naming the key and
// its line; no plan file is written.
TEST_F(SpotGridRun, ScanGridBesideTheInputsBeamsSaysItLaysNoGrid) {
  const struct {
    const char* what;
    std::string beams;
    const char* count;
  } cases[] = {
      {"a pb: line", "pb: 1 1 0 0 0 100 0 0 1 1 40 0.3\n", "the input gives 1 pencil beam of its own"},
      {"an included plan", "include: grid/rtplan.in\n", "the input gives 9 pencil beams of its own"},
  };
  write("grid.inp", std::string("nprim = 20\n") + kGridSlab + kGridFieldAndMaster + kGridKeys);
  ASSERT_EQ(run({"-f", "grid.inp", "-o", "grid", "-noplugin", "-V0"}).status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "beams");
    const bool plan = c.beams.rfind("include", 0) == 0;
    write("beams.inp",
          std::string("nprim = 20\n") + kGridKeys + kGridSlab + (plan ? "" : kGridFieldAndMaster) + c.beams);
    const RunResult r = run({"-f", "beams.inp", "-o", "beams", "-noplugin", "-numThreads", "2", "-V0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string all = r.out + r.err;
    const std::string told =
        "Warning: lScanGrid = true (line 2 of ./beams.inp) lays no spot grid: " + std::string(c.count);
    EXPECT_NE(all.find(told), std::string::npos) << all;
    EXPECT_EQ(all.find("lays no spot grid"), all.rfind("lays no spot grid")) << "said once";
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    EXPECT_FALSE(fs::exists(dir / "beams" / "rtplan.in"));
    const std::vector<double> dose = slabDose(dir / "beams" / "score" / "Phantom.Dose.mhd", 25);
    ASSERT_EQ(dose.size(), 25u);
    EXPECT_GT(dose[12], 0);  // the central voxel, under a beam in both
  }
}

}  // namespace
}  // namespace brixtest
