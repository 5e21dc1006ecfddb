// Whole runs of inserts nested in a phantom, as a user sets them up: an insert whose face lies on a voxel
// face of its voxelised parent or inside a voxel, a metal insert that shifts the range by its
// water-equivalent thickness, a metal pin in the built-in head CT, a rotated insert and a child of a child.
// Each is checked against a known answer: a water insert in water changes nothing; an aluminium one moves
// R80 by its thickness less its water-equivalent thickness; without nuclear events every MeV of the beam is
// deposited in one of the regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "support/metaimage.h"
#include "tracking/tracking_fixtures.h"

namespace {

namespace fs = std::filesystem;
using brixtest::MetaImage;
using brixtest::readMetaImage;
using brixtest::RunResult;

// A 10 x 10 x 25 cm water phantom, 1 mm layers, entrance face at z = 0, dose and deposited energy scored.
const char* const kNestPhantom =
    "region: Phantom ; L = [10,10,25] ; pivot = [0.5,0.5,0] ; voxels = [1,1,250] ; material = water ; "
    "score = [dose, Edep]\n";
// 150 MeV protons along +z, a Gaussian spot of sigma 4 mm.
const char* const kNestBeam = "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.94193\n";

class NestedRegionRun : public brixtest::ProgramRunTest {
 protected:
  // Runs the input text in a folder of its own; the results go to <name>/out.
  RunResult runNested(const std::string& name, const std::string& input, int nprim, int seed = 7) {
    fs::create_directories(dir / name);
    write(name + "/brix.inp", input);
    return run({"-i", (dir / name).string(), "-f", "brix.inp", "-o", (dir / name / "out").string(), "-V0",
                "-noplugin", "-nprim", std::to_string(nprim), "-rseed", std::to_string(seed)});
  }
  MetaImage scored(const std::string& name, const std::string& map) {
    return readMetaImage((dir / name / "out" / "score" / map).string());
  }
  // Sum of a map's values (a deposited-energy map sums to MeV per beam particle).
  double mapSum(const std::string& name, const std::string& map) {
    const MetaImage m = scored(name, map);
    EXPECT_TRUE(m.ok) << name << "/" << map << ": " << m.error;
    double s = 0;
    for (float v : m.values) s += v;
    return s;
  }
};

// Distal 80 % depth of the laterally integrated depth dose [cm], linear between layer centres.
double nestedR80(const MetaImage& m) {
  const int nxy = m.dims[0] * m.dims[1], nz = m.dims[2];
  const double dz = m.spacing[2] / 10;  // mm -> cm
  std::vector<double> idd(static_cast<std::size_t>(nz), 0.0);
  for (int k = 0; k < nz; ++k)
    for (int i = 0; i < nxy; ++i) idd[std::size_t(k)] += m.values[std::size_t(k) * nxy + i];
  std::size_t j = std::size_t(std::max_element(idd.begin(), idd.end()) - idd.begin());
  const double top = idd[j];
  while (j + 1 < idd.size() && idd[j + 1] >= 0.8 * top) ++j;
  if (j + 1 >= idd.size()) return -1;
  return (double(j) + 0.5 + (idd[j] - 0.8 * top) / (idd[j] - idd[j + 1])) * dz;
}

// Water-equivalent thickness [cm] of a slab of material imat and thickness t [cm] for protons of 150 MeV
// that cross it after depthBefore [cm] of water, from the landed stopping powers: the mean energy at the
// slab's entrance and exit by integrating dx = dT / (rho S) along the CSDA path, then the water path between
// the two energies. Steps of 0.01 MeV (the integrals change by less than 1 um from halving them).
double waterEquivalentThickness(int imat, double t, double depthBefore) {
  brixtest::buildPhysicsTables();
  const brix::SPTable* water = brix::spManager.getTable(brixtest::kWater, brix::kPROTON);
  const brix::SPTable* slab = brix::spManager.getTable(imat, brix::kPROTON);
  const double rho = brix::matManager.getMat_rho(imat);
  constexpr double dT = 0.01;
  auto S = [](const brix::SPTable* s, double T) { return double(s->lookup(float(T))); };  // [MeV cm2/g]
  double T = 150, x = 0;
  while (x < depthBefore) x += dT / S(water, T - dT / 2), T -= dT;
  const double Tin = T;
  x = 0;
  while (x < t) x += dT / (rho * S(slab, T - dT / 2)), T -= dT;
  double wet = 0;
  for (double E = T; E < Tin; E += dT) wet += dT / S(water, E + dT / 2);
  return wet;
}

// A water insert changes nothing: its face on a voxel face of the phantom (the crossing that once stopped
// the run) or inside a voxel. R80 of 4000 primaries scatters by ~0.05 mm from seed to seed (measured over
// seeds; Bohr's straggling of 1.7 mm over sqrt(4000)); the two runs share their seed, so 0.2 mm is well
// over three standard deviations of their difference and still catches a millimetre of missing path.
TEST_F(NestedRegionRun, WaterInsertLeavesR80AsInThePlainPhantom) {
  ASSERT_EQ(runNested("plain", std::string(kNestPhantom) + kNestBeam, 4000).status, 0);
  const MetaImage plain = scored("plain", "Phantom.Dose.mhd");
  ASSERT_TRUE(plain.ok) << plain.error;
  const double r80Plain = nestedR80(plain);
  EXPECT_NEAR(r80Plain, 15.77, 0.02 * 15.77);  // PSTAR CSDA range of 150 MeV protons (as dose_run_test)
  struct Case {
    const char* where;
    const char* origin;  // the insert's entrance face
  };
  for (const Case c : {Case{"face on a voxel face", "[0,0,5]"}, Case{"face inside a voxel", "[0,0,5.05]"}}) {
    SCOPED_TRACE(c.where);
    const std::string input = std::string(kNestPhantom) +
                              "region: Insert ; L = [10,10,2] ; pivot = [0.5,0.5,0] ; O = " + c.origin +
                              " ; material = water ; score = [Edep]\nset_parent: Phantom Insert\n" + kNestBeam;
    const RunResult r = runNested("insert", input, 4000);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("was cut there"), std::string::npos) << "a track was cut at the step cap";
    const MetaImage dose = scored("insert", "Phantom.Dose.mhd");
    ASSERT_TRUE(dose.ok) << dose.error;
    EXPECT_NEAR(nestedR80(dose), r80Plain, 0.02);
    // The insert took the deposit of its 2 cm: about 2 cm at ~5.5 MeV/cm per primary.
    EXPECT_NEAR(mapSum("insert", "Insert.Edep.mhd"), 11.0, 3.0);
  }
}

// A 2 cm aluminium insert at 5 cm depth replaces 2 cm of water by its water-equivalent thickness (~4.2 cm):
// R80 moves by 2 cm less that thickness, computed here from the same landed stopping powers. Within
// 0.3 mm: the two R80s scatter by ~0.05 mm each, and what the mean-energy (CSDA) thickness leaves out,
// the detour of the stronger scattering in aluminium and the range straggling, is below 0.1 mm.
TEST_F(NestedRegionRun, AluminiumInsertShiftsR80ByItsThicknessLessItsWaterEquivalentThickness) {
  ASSERT_EQ(runNested("plain", std::string(kNestPhantom) + kNestBeam, 4000).status, 0);
  const std::string input = std::string(kNestPhantom) +
                            "region: Insert ; L = [10,10,2] ; pivot = [0.5,0.5,0] ; O = [0,0,5] ; "
                            "material = Al ; score = [Edep]\nset_parent: Phantom Insert\n" + kNestBeam;
  const RunResult r = runNested("al", input, 4000);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const MetaImage plain = scored("plain", "Phantom.Dose.mhd"), al = scored("al", "Phantom.Dose.mhd");
  ASSERT_TRUE(plain.ok && al.ok);
  brixtest::buildPhysicsTables();
  const int imatAl = brix::matManager.matID_to_idx("Al");
  ASSERT_GE(imatAl, 0);
  const double wet = waterEquivalentThickness(imatAl, 2.0, 5.0);
  // PSTAR: 2 cm of aluminium (5.4 g/cm2) is ~4.2 cm of water for protons of 90-120 MeV.
  EXPECT_NEAR(wet, 4.2, 0.15);
  EXPECT_NEAR(nestedR80(al) - nestedR80(plain), 2.0 - wet, 0.03);
}

// Inserts where users put them run to the end, no track cut, and with nuclear events off every MeV of the
// beam is deposited in one of the regions (single-precision maps: 1e-5 relative is far above rounding
// and far below any lost step): an aluminium pin in the built-in head CT (120 MeV, which stops inside the head) with its face on a CT voxel
// face, a rotated PMMA block, and an aluminium pin inside a voxelised PMMA insert inside the phantom.
TEST_F(NestedRegionRun, InsertsInACtRotatedAndNestedTwiceKeepTheEnergyBalance) {
  struct Case {
    const char* name;
    std::string input;
    double T;                        // beam energy [MeV]
    std::vector<std::string> maps;   // every region's deposit
  };
  const std::string water =
      "region: Phantom ; L = [10,10,25] ; pivot = [0.5,0.5,0] ; voxels = [1,1,250] ; material = water ; "
      "score = [Edep]\n";
  const Case cases[] = {
      {"pin in the head CT",
       "region: Phantom ; CTscan = MrHead ; score = [Edep]\n"
       "region: Pin ; L = [2,2,1] ; pivot = [0.5,0.5,0] ; O = [0,0,-6] ; material = Al ; score = [Edep]\n"
       "set_parent: Phantom Pin\n"
       "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2]\n"
       "pb: 1 1 ; particle = proton ; T = 120 ; Xsec = gauss ; FWHM = 0.94193\n",
       120,
       {"Phantom.Edep.mhd", "Pin.Edep.mhd"}},
      {"rotated insert",
       water +
           "region: Insert ; L = [4,4,2] ; pivot = [0.5,0.5,0.5] ; O = [0,0,6] ; f = [0,0.6,0.8] ; "
           "u = [0,0.8,-0.6] ; material = PMMA ; score = [Edep]\nset_parent: Phantom Insert\n" + kNestBeam,
       150,
       {"Phantom.Edep.mhd", "Insert.Edep.mhd"}},
      {"child of a child",
       water +
           "region: Insert ; L = [6,6,4] ; pivot = [0.5,0.5,0] ; O = [0,0,4] ; voxels = [3,3,8] ; "
           "material = PMMA ; score = [Edep]\n"
           "region: Pin ; L = [2,2,1] ; pivot = [0.5,0.5,0] ; O = [0,0,5] ; material = Al ; score = [Edep]\n"
           "set_parent: Phantom Insert\nset_parent: Insert Pin\n" + kNestBeam,
       150,
       {"Phantom.Edep.mhd", "Insert.Edep.mhd", "Pin.Edep.mhd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runNested("balance", "lTracking_nuc = false\n" + c.input, 1000);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("was cut there"), std::string::npos) << "a track was cut at the step cap";
    double total = 0;
    for (const std::string& m : c.maps) {
      const double e = mapSum("balance", m);
      EXPECT_GT(e, 0.01 * c.T) << m << ": the beam crosses every region";
      total += e;
    }
    EXPECT_NEAR(total, c.T, 1e-5 * c.T);
  }
}

}  // namespace
