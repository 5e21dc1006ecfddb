#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "geometry/region_manager.h"
#include "materials/stop_pow_manager.h"
#include "setup/run_setup.h"
#include "setup/stopping_power_import.h"

namespace brix {
namespace {

namespace fs = std::filesystem;

// The stopping-power set-up over the built-in materials, with the built-in tables of the data
// repository laid out in the build tree.
class SPImport : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    particleManager.reset();
    particleManager.init();
    matManager.init();
    for (Material& m : matManager.materials) m.isUsed = false;
    HUReferenceMaterial = "water";
    WaterIonizPotential = 75.f;
    stoppowPathlengthCutoff = 0.005f;
    stoppowDTmax = 0.07f;
    DeltarayProductionThreshold = -1;
    pthreads_max_num = 1;
    lTracking_dEdx = true;
    lNewStoppow = false;
    isProtonTherapy = isElectroMagneticModel = isGeorayOnly = false;
    fSPTablesDir.clear();
    unsetenv(kSPTablesVariable);
    dataManager.init(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data");
    water = matManager.findMat("water");
    ASSERT_GE(water, 0);
  }
  void TearDown() override {
    spManager.alloc(0, 0);
    matPartMatrix.clear();
    matManager.materials.clear();
    particleManager.reset();
    unsetenv(kSPTablesVariable);
    if (!tmp.empty()) fs::remove_all(tmp);
  }
  // A temporary directory for user tables.
  fs::path tempDir() {
    if (tmp.empty()) {
      std::string t = (fs::temp_directory_path() / "spimportXXXXXX").string();
      tmp = mkdtemp(t.data());
    }
    return tmp;
  }
  // A material directory with the properties of water (density scaled by rhoFactor) and a constant
  // table S.
  fs::path userTable(const fs::path& root, const std::string& mat, const std::string& file, float S,
                     float rhoFactor = 1.f) {
    const Material& m = matManager.materials[static_cast<std::size_t>(water)];
    fs::create_directories(root / mat);
    std::ofstream p(root / mat / "mat_prop.dat");
    p << std::setprecision(9) << "Ipot = " << m.Ipot << "\nrho = " << m.rho * rhoFactor << "\nZoverA = " << m.ZoverA
      << "\n";
    std::ofstream t(root / mat / file);
    t << "# E [MeV/u]  S [MeV cm2/g]\n% another comment\n\n";
    for (int i = 0; i <= 40; ++i) t << std::pow(10.0, -1 + i / 10.0) << " " << S << "\n";
    return root / mat / file;
  }
  int water = -1;
  fs::path tmp;
};

// NIST PSTAR, liquid water with I = 75 eV: electronic mass stopping power 45.67 and 7.289 MeV cm2/g at
// 10 and 100 MeV; CSDA range 7.718 and 15.77 g/cm2 at 100 and 150 MeV. The built-in tables come from a
// Bethe model with shell, Barkas, Bloch and density corrections whose agreement with PSTAR is a few
// tenths of a per cent: 1 % on stopping powers, 0.5 % on ranges.
TEST_F(SPImport, WaterProtonsMatchPSTARThroughTheLookups) {
  initStoppingPower();
  SPTable* p = spManager.getTable(water, kPROTON);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(p->lookup(10.f), 45.67, 0.01 * 45.67);
  EXPECT_NEAR(p->lookup(100.f), 7.289, 0.01 * 7.289);
  EXPECT_NEAR(p->interpolate(p->csdaRange, 100.f), 7.718, 0.005 * 7.718);
  EXPECT_NEAR(p->interpolate(p->csdaRange, 150.f), 15.77, 0.005 * 15.77);
  // The inverse: range 7.718 g/cm2 belongs to 100 MeV (0.5 % in range is about 0.3 % in energy).
  EXPECT_NEAR(p->getTforRange(7.718f), 100.f, 0.3f);
  EXPECT_FLOAT_EQ(p->dEdx[100], p->dEds[100] * 1.f);
  // Cut-off: the energy with 50 um of residual range in water; PSTAR ranges at 1 and 2 MeV (2.46e-3 and
  // 7.56e-3 g/cm2) bracket it.
  EXPECT_NEAR(p->interpolate(p->csdaRange, p->Tcutoff), 0.005f, 1e-4f);
  EXPECT_GT(p->Tcutoff, 1.f);
  EXPECT_LT(p->Tcutoff, 2.f);
  const MatPartProperties_struct* r = spManager.getTableParams(water, kPROTON);
  EXPECT_EQ(r->Tcutoff, p->Tcutoff);
  // Energy-loss step limit at 100 MeV: at most 7 % of the energy over dxMax.
  const float dx = p->getDx_max(100.f);
  EXPECT_NEAR(dx * p->lookup(96.f), 7.f, 0.6f);
}

TEST_F(SPImport, IonTablesAreTheChargeTablesRescaledByMass) {
  initStoppingPower();
  const SPTable* p = spManager.getTable(water, kPROTON);
  const SPTable* d = spManager.getTable(water, kDEUTERON);
  const SPTable* t = spManager.getTable(water, kTRITON);
  ASSERT_TRUE(p && d && t);
  const float mp = PData[kPROTON].mu, md = PData[kDEUTERON].mu;
  EXPECT_EQ(d->npoints, p->npoints);
  EXPECT_NEAR(d->Ekin[200] / p->Ekin[200], md / mp, 1e-5);
  EXPECT_EQ(d->dEds[200], p->dEds[200]);
  // Same velocity, same stopping power.
  for (float T : {1.f, 10.f, 100.f}) EXPECT_NEAR(d->lookup(T * md / mp), p->lookup(T), 1e-4f * p->lookup(T)) << T;
  for (int j : {int(kHELIUM4), int(kHELIUM3), 11 /* HELIUM6 */}) {
    const SPTable* h = spManager.getTable(water, j);
    ASSERT_NE(h, nullptr) << j;
    EXPECT_NEAR(h->Emin, 1e-3f * PData[static_cast<std::size_t>(j)].mu, 1e-7f);
  }
  // An alpha of 100 MeV/u loses about 4 times a proton's at the same velocity (z^2), within Barkas and
  // Bloch terms of a per cent.
  const SPTable* a = spManager.getTable(water, kHELIUM4);
  EXPECT_NEAR(a->lookup(100.f * PData[kHELIUM4].mu) / p->lookup(100.f * mp), 4.0, 0.04);
  EXPECT_NE(spManager.getTable(water, kCARBON12), nullptr);
  EXPECT_EQ(spManager.getTable(water, kELECTRON), nullptr);  // no built-in electron tables
}

TEST_F(SPImport, RunKindsSelectTheBuiltInTables) {
  isProtonTherapy = true;
  initStoppingPower();
  for (int j : {int(kPROTON), int(kDEUTERON), int(kHELIUM4)}) EXPECT_NE(spManager.getTable(water, j), nullptr) << j;
  for (int j : {int(kTRITON), int(kHELIUM3), int(kCARBON12)}) EXPECT_EQ(spManager.getTable(water, j), nullptr) << j;

  isProtonTherapy = false;
  isGeorayOnly = true;
  initStoppingPower();
  EXPECT_EQ(spManager.getTable(water, kPROTON), nullptr);
  EXPECT_NE(spManager.getTable(water, kGEORAY), nullptr);  // the empty table

  isGeorayOnly = false;
  lTracking_dEdx = false;
  Verbose[0] = 3;
  spManager.alloc(0, 0);
  testing::internal::CaptureStdout();
  initStoppingPower();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tenergy loss is disabled\n");
  EXPECT_TRUE(spManager.tables.empty());
}

// Consolidation splits the tables over the workers; each table is computed by one worker from shared
// read-only data, so the tables do not depend on the number of threads.
TEST_F(SPImport, ConsolidationOnOneAndEightThreadsGivesIdenticalTables) {
  DeltarayProductionThreshold = 0.05f;
  struct Snapshot {
    std::vector<float> flat, flatR, tables;
    std::vector<std::vector<float>> ranges, steps;
    std::vector<float> cut;
  };
  auto snap = [] {
    Snapshot s;
    s.flat = spManager.flatDEds;
    s.flatR = spManager.flatDEdsRestricted;
    spManager.buildDeviceTables();
    s.tables = spManager.SPTables;
    for (const auto& t : spManager.tables) {
      s.ranges.push_back(t->csdaRange);
      s.steps.push_back(t->dxMax);
      s.cut.push_back(t->Tcutoff);
    }
    return s;
  };
  pthreads_max_num = 1;
  initStoppingPower();
  const Snapshot one = snap();
  EXPECT_GT(spManager.tables.size(), 100u);
  pthreads_max_num = 8;
  initStoppingPower();
  const Snapshot eight = snap();
  EXPECT_EQ(one.flat, eight.flat);
  EXPECT_EQ(one.flatR, eight.flatR);
  EXPECT_EQ(one.tables, eight.tables);
  EXPECT_EQ(one.ranges, eight.ranges);
  EXPECT_EQ(one.steps, eight.steps);
  EXPECT_EQ(one.cut, eight.cut);
}

// The I-value of water is the input's; the built-in table is re-expressed by the ln I term of the
// Bethe formula, dS = -0.307075 z^2 (Z/A)/beta^2 ln(Inew/Iold) above 2.65 MeV/u.
TEST_F(SPImport, WaterIValueAndRelativeStoppingPowerScaling) {
  initStoppingPower();
  const float S75 = spManager.getTable(water, kPROTON)->lookup(100.f);
  const int pmma = matManager.findMat("PMMA");
  const float P1 = spManager.getTable(pmma, kPROTON)->lookup(100.f);

  WaterIonizPotential = 78.f;
  matManager.materials[static_cast<std::size_t>(water)].Ipot = 78.f;
  matManager.materials[static_cast<std::size_t>(pmma)].RMSP = 1.05f;
  initStoppingPower();
  const SPTable* p = spManager.getTable(water, kPROTON);
  EXPECT_EQ(p->Ipot, 78.f);
  EXPECT_EQ(p->IpotLoaded, 75.f);
  const double M = PData[kPROTON].m, T = 100.0;
  const double b2 = 1 - 1 / ((T / M + 1) * (T / M + 1));
  const double dS = -0.307075 * p->ZoverA / b2 * std::log(78.0 / 75.0);
  EXPECT_NEAR(p->lookup(100.f) - S75, dS, 0.01 * std::fabs(dS));
  EXPECT_NEAR(spManager.getTable(pmma, kPROTON)->lookup(100.f), 1.05f * P1, 1e-5f * P1);
  EXPECT_EQ(spManager.getTableParams(pmma, kPROTON)->RMSP, 1.05f);
}

// Electronic mass stopping power of a proton of kinetic energy T [MeV] by the plain Bethe formula (no shell,
// Barkas, Bloch or density corrections), K z^2 (Z/A) / beta^2 [ln(2 m c^2 beta^2 gamma^2 / I) - beta^2]: the
// ratio of two media at equal speed, which is what relates a dose to water. PSTAR (ICRU 49) at 100 MeV: water
// 7.289, aluminium 5.678 MeV cm2/g; this gives 7.291 and 5.688 (the corrections it leaves out are a few tenths
// of a per cent for aluminium at 100-150 MeV).
constexpr double kWaterZoverA = 10 / 18.0153;  // [mol/g]

double betheMassStoppingPower(double T, double ZoverA, double I_eV) {
  const double M = 938.272, me = 0.510999;
  const double gamma = 1 + T / M, b2 = 1 - 1 / (gamma * gamma);
  return 0.307075 * ZoverA / b2 * (std::log(2 * me * 1e6 * b2 * gamma * gamma / I_eV) - b2);
}

// Each material related to water. Aluminium (a built-in material with tables of its own) takes the ratio
// of water's table to its own at the particle's energy: about 1.28 for protons of 100-140 MeV, and an RSP of
// rho x S_Al / S_water at 100 MeV = 2.10 (PSTAR: 2.699 x 5.678 / 7.289 = 2.102), not its density. An HU
// material, whose tables are water's times its RMSP, keeps 1/RMSP and RMSP x rho; water itself 1.
TEST_F(SPImport, EachMaterialIsRelatedToWaterByTheStoppingPowerTables) {
  const int al = matManager.findMat("Al"), pmma = matManager.findMat("PMMA");
  Material& hu = matManager.materials[static_cast<std::size_t>(pmma)];
  hu.HU = 100;  // an HU material: it takes the reference material's (water's) tables times its RMSP
  hu.RMSP = 1.05f;
  initStoppingPower();
  const double alZoverA = 13 / 26.9815386;
  const SPTable* w = spManager.getTable(water, kPROTON);
  const SPTable* a = spManager.getTable(al, kPROTON);
  ASSERT_TRUE(w && a);

  EXPECT_TRUE(spManager.hasOwnWaterRatio(al));
  EXPECT_FALSE(spManager.hasOwnWaterRatio(pmma));
  EXPECT_FALSE(spManager.hasOwnWaterRatio(water));
  for (float T : {100.f, 120.f, 140.f}) {
    const double bethe = betheMassStoppingPower(T, kWaterZoverA, 75) / betheMassStoppingPower(T, alZoverA, 166);
    EXPECT_NEAR(spManager.toWaterFactor(al, kPROTON, T), w->lookup(T) / a->lookup(T), 1e-6) << T;
    EXPECT_NEAR(spManager.toWaterFactor(al, kPROTON, T), bethe, 0.01 * bethe) << T;
    EXPECT_GT(spManager.toWaterFactor(al, kPROTON, T), 1.27f) << T;
    EXPECT_EQ(spManager.toWaterFactor(pmma, kPROTON, T), 1.f / 1.05f) << T;
    EXPECT_EQ(spManager.toWaterFactor(water, kPROTON, T), 1.f) << T;
  }
  // An alpha uses its own tables; at the speed of a 120 MeV proton its ratio is the proton's within the
  // Barkas and Bloch terms. An electron, without tables, takes the protons' ratio at its speed.
  const float Ta = 120.f * PData[kHELIUM4].mu / PData[kPROTON].mu;
  const SPTable* wa = spManager.getTable(water, kHELIUM4);
  const SPTable* aa = spManager.getTable(al, kHELIUM4);
  ASSERT_TRUE(wa && aa);
  EXPECT_NEAR(spManager.toWaterFactor(al, kHELIUM4, Ta), wa->lookup(Ta) / aa->lookup(Ta), 1e-6);
  EXPECT_NEAR(spManager.toWaterFactor(al, kHELIUM4, Ta), spManager.toWaterFactor(al, kPROTON, 120.f), 0.01);
  const float Te = 0.1f, Tp = Te * PData[kPROTON].mu / PData[kELECTRON].mu;
  EXPECT_NEAR(spManager.toWaterFactor(al, kELECTRON, Te), w->lookup(Tp) / a->lookup(Tp), 1e-6);

  const double rsp = 2.699 * betheMassStoppingPower(100, alZoverA, 166) / betheMassStoppingPower(100, kWaterZoverA, 75);
  EXPECT_NEAR(spManager.relativeStoppingPower(al), rsp, 0.01 * rsp);
  EXPECT_NEAR(spManager.relativeStoppingPower(al), 2.699f * a->lookup(100.f) / w->lookup(100.f), 1e-5);
  EXPECT_EQ(spManager.relativeStoppingPower(pmma), 1.05f * hu.rho);
  EXPECT_EQ(spManager.relativeStoppingPower(water), 1.f);
}

// The set-up gives a dose-to-water slot its component only where the region holds a material with tables
// of its own (there the deposit water would take is scored step by step); a region of HU materials and water
// keeps the slot without one (dose to water derived as dose / RMSP, as before), and a slot that has a
// component keeps it.
TEST_F(SPImport, DoseToWaterIsScoredStepByStepWhereARegionHoldsTablesOfItsOwn) {
  const int al = matManager.findMat("Al"), pmma = matManager.findMat("PMMA");
  matManager.materials[static_cast<std::size_t>(pmma)].HU = 100;  // an HU material
  initStoppingPower();
  struct Case {
    const char* id;
    std::vector<int16_t> imat;
    int ncomp;     // of the slot before
    int expected;  // after
  };
  const std::vector<Case> cases = {{"AlInsert", {int16_t(water), int16_t(al), int16_t(water)}, 0, 1},
                                   {"HUAndWater", {int16_t(pmma), int16_t(water), int16_t(pmma)}, 0, 0},
                                   {"Aluminium", {int16_t(al)}, 0, 1},
                                   {"Kept", {int16_t(water)}, 1, 1}};
  regManager.regions.clear();
  regManager.regions.reserve(cases.size() + 1);
  std::vector<std::vector<int16_t>> arrays;
  arrays.reserve(cases.size());
  for (const Case& c : cases) {
    arrays.push_back(c.imat);
    Region& r = regManager.regions.emplace_back();
    r.ID = c.id;
    r.nn = i3d{int(c.imat.size()), 1, 1};
    r.isHomogeneous = c.imat.size() == 1;
    r.Imat = arrays.back().data();
    r.scorerManager.addScorer(eDepScorer, 1);
    r.scorerManager.addScorer(dose2waterScorer, c.ncomp);
  }
  Region& none = regManager.regions.emplace_back();  // no dose-to-water slot: nothing added
  none.Imat = arrays.front().data();
  none.nn = i3d{3, 1, 1};
  none.scorerManager.addScorer(eDepScorer, 1);
  requestDoseToWaterScoring();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const RegionScorerManager& m = regManager.regions[k].scorerManager;
    EXPECT_EQ(m.scorers[m.findScorer(dose2waterScorer)].ncomp, cases[k].expected) << cases[k].id;
  }
  EXPECT_EQ(none.scorerManager.nScorers, 1);
  for (Region& r : regManager.regions) r.Imat = nullptr;
  regManager.regions.clear();
}

TEST_F(SPImport, UserTablesFromTheEnvironmentAndTheDirectory) {
  const fs::path root = tempDir();
  const fs::path envTable = userTable(root / "env", "Water", "dEds_Z_1.dat", 7.f);
  userTable(root / "dir", "Water", "dEds_Z_1.txt", 9.f);
  userTable(root / "dir", "Water", "notes.txt", 11.f);       // not a dEds_ table
  userTable(root / "dir", ".hidden", "dEds_Z_1.txt", 13.f);  // hidden directory: never scanned
  setenv(kSPTablesVariable, (",," + envTable.string() + ",").c_str(), 1);
  initStoppingPower();
  EXPECT_NEAR(spManager.getTable(water, kPROTON)->lookup(100.f), 7.f, 1e-4f);

  fSPTablesDir = (root / "dir").string();
  initStoppingPower();  // the directory comes last and wins
  const SPTable* p = spManager.getTable(water, kPROTON);
  EXPECT_NEAR(p->lookup(100.f), 9.f, 1e-4f);
  EXPECT_NEAR(spManager.getTable(water, kDEUTERON)->lookup(100.f), 9.f, 1e-4f);
  EXPECT_NEAR(p->Emin, 0.1f * PData[kPROTON].mu, 1e-6f);
  // Electron and positron user tables.
  userTable(root / "e", "Water", "dEds_electron.txt", 2.f);
  setenv(kSPTablesVariable, (root / "e" / "Water" / "dEds_electron.txt").string().c_str(), 1);
  fSPTablesDir.clear();
  initStoppingPower();
  EXPECT_NEAR(spManager.getTable(water, kELECTRON)->lookup(10.f), 2.f, 1e-5f);
  EXPECT_EQ(spManager.getTable(water, kPOSITRON), spManager.getTable(water, kELECTRON));  // cloned
}

TEST_F(SPImport, PropertiesWithinATenthOfAPerCentPass) {
  const fs::path root = tempDir();
  // 0.1 % of the file's value (rho_file - rho_mat = 0.001 rho_file) is at the edge and passes.
  const fs::path t = userTable(root, "Water", "dEds_Z_1.txt", 7.f, 1.f / 0.999f);
  setenv(kSPTablesVariable, t.string().c_str(), 1);
  initStoppingPower();
  EXPECT_NEAR(spManager.getTable(water, kPROTON)->lookup(100.f), 7.f, 1e-4f);
}

using SPImportDeathTest = SPImport;

TEST_F(SPImportDeathTest, UserTableErrorsEndTheRun) {
  const fs::path root = tempDir();
  struct Case {
    std::string path;
    const char* message;
  };
  const fs::path good = userTable(root / "a", "Water", "dEds_Z_1.txt", 7.f);
  fs::create_directories(root / "b" / "Water");
  std::ofstream(root / "b" / "Water" / "dEds_Z_1.txt") << "1 2\n10 3\n";
  fs::create_directories(root / "c" / "Water");
  std::ofstream(root / "c" / "Water" / "mat_prop.dat") << "Ipot = 75\nrho = 1\n";
  std::ofstream(root / "c" / "Water" / "dEds_Z_1.txt") << "1 2\n10 3\n";  // the table is there; its properties are not
  const fs::path badRho = userTable(root / "d", "Water", "dEds_Z_1.txt", 7.f, 1.01f);
  const Case cases[] = {
      {"dEds_Z_1.txt", "Syntax error: pathname not in the format matID/table.dat"},
      {(root / "b" / "Water" / "dEds_Z_1.txt").string(), "file with material properties not found"},
      {(root / "c" / "Water" / "dEds_Z_1.txt").string(), "one of Ipot, rho or ZoverA parameters is missing"},
      {badRho.string(), "rho value is not consistent with material definition"},
  };
  for (const Case& c : cases) {
    setenv(kSPTablesVariable, c.path.c_str(), 1);
    EXPECT_EXIT(initStoppingPower(), ::testing::ExitedWithCode(1), c.message) << c.path;
  }
  (void)good;
}

TEST_F(SPImportDeathTest, MalformedBuiltInTablesAreRefusedNamingTheFile) {
  const int nm = matManager.nmat();
  matPartMatrix.assign(static_cast<std::size_t>(nm * Npart), MatPartProperties_struct{});
  spManager.alloc(nm, Npart);
  auto rec = [](int32_t L1, const std::string& name, int32_t n, std::vector<float> E) {
    std::string b;
    auto i32 = [&](int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto f32 = [&](float v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    i32(L1);
    b += name;
    i32(3);
    b += "Z_1";
    f32(1.f);
    f32(75.f);
    f32(0.555f);
    i32(n);
    for (float e : E) f32(e);
    for (std::size_t i = 0; i < E.size(); ++i) f32(10.f);
    return b;
  };
  auto file = [](int32_t count, const std::string& body) {
    std::string b(reinterpret_cast<const char*>(&count), 4);
    return b + body;
  };
  struct Case {
    std::string bytes;
    const char* message;
  };
  const std::string ok = rec(5, "Water", 3, {1.f, 10.f, 100.f});
  const Case cases[] = {
      {std::string("\1\0", 2), "shorter than its record count"},
      {file(1000, ok), "record count 1000 does not fit"},
      {file(1, ok.substr(0, ok.size() - 6)), "record 0.*point count 3"},
      {file(1, rec(100, std::string(100, 'x'), 3, {1.f, 10.f, 100.f})), "material name length 100"},
      {file(1, rec(5, "Water", 1, {1.f})), "point count 1"},
      {file(1, rec(5, "Water", 3, {1.f, -10.f, 100.f})), "not positive"},
      {file(1, rec(5, "Water", 3, {10.f, 1.f, 100.f})), "ascending"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(importBuiltInSPTableBytes(c.bytes.data(), c.bytes.size(), "test.bin"), ::testing::ExitedWithCode(1),
                std::string("test.bin.*") + c.message);
  // A well-formed file for a material that does not exist adds nothing.
  const std::string other = file(1, rec(5, "Ghost", 3, {1.f, 10.f, 100.f}));
  importBuiltInSPTableBytes(other.data(), other.size(), "test.bin");
  EXPECT_TRUE(spManager.tables.empty());
}

// Every record of the built-in file holds a material's properties and a table's points, whether the run uses
// its material or not: a value no material or table has is a damaged installation. The refusal names the
// entry, the record, the table and the point.
TEST_F(SPImportDeathTest, BuiltInTableValuesOutsideTheirRangesAreRefused) {
  const int nm = matManager.nmat();
  matPartMatrix.assign(static_cast<std::size_t>(nm * Npart), MatPartProperties_struct{});
  spManager.alloc(nm, Npart);
  struct Rec {
    std::string name = "Water", tag = "Z_1";
    float rho = 1.f, Ipot = 75.f, ZoverA = 0.555f;
    std::vector<float> E = {1.f, 10.f, 100.f}, S = {250.f, 45.f, 7.f};
  };
  auto bytes = [](const std::vector<Rec>& recs) {
    std::string b;
    auto i32 = [&](int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto f32 = [&](float v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    i32(static_cast<int32_t>(recs.size()));
    for (const Rec& r : recs) {
      i32(static_cast<int32_t>(r.name.size()));
      b += r.name;
      i32(static_cast<int32_t>(r.tag.size()));
      b += r.tag;
      f32(r.rho), f32(r.Ipot), f32(r.ZoverA);
      i32(static_cast<int32_t>(r.E.size()));
      for (float e : r.E) f32(e);
      for (float v : r.S) f32(v);
    }
    return b;
  };
  auto with = [](auto change) {
    Rec r;
    change(r);
    return r;
  };
  const float nan = std::nanf("");
  struct Case {
    std::vector<Rec> recs;
    const char* message;  // a regular expression; empty: accepted
  };
  const Case cases[] = {
      {{Rec{}, with([](Rec& r) {
          r.tag = "Z_8";
          r.S = {3e5f, 2e4f, 3e3f};
        })},
       ""},  // 8^2 x 2e4 = 1.28e6
      {{with([&](Rec& r) { r.S[1] = nan; })},
       "record 0.: table 'Water' Z_1, point 2 of 3: stopping power nan MeV cm2/g is not a finite number"},
      {{with([](Rec& r) { r.S[2] = -5.f; })}, "point 3 of 3: stopping power -5 MeV cm2/g is not positive"},
      {{with([](Rec& r) { r.S[0] = 0.f; })}, "point 1 of 3: stopping power 0 MeV cm2/g is not positive"},
      {{with([](Rec& r) { r.S[0] = 1e30f; })}, "stopping power 1e.30 MeV cm2/g lies above 20000 MeV cm2/g"},
      {{with([](Rec& r) {
         r.tag = "Z_2";
         r.S[0] = 1e5f;
       })},
       "lies above 80000 MeV cm2/g"},
      {{with([&](Rec& r) { r.E[2] = nan; })}, "point 3 of 3: energy nan MeV/u is not a finite number"},
      {{with([](Rec& r) { r.E[1] = 1.f; })},
       "point 2 of 3: energy 1 MeV/u does not rise above the one before it"},
      {{with([](Rec& r) { r.E[0] = 0.f; })}, "point 1 of 3: energy 0 MeV/u is not positive"},
      {{with([&](Rec& r) { r.rho = nan; })}, "table 'Water' Z_1: rho = nan is not a finite number"},
      {{with([](Rec& r) { r.Ipot = 0.f; })}, "Ipot = 0 eV lies outside 10 to 2000 eV"},
      {{with([](Rec& r) { r.ZoverA = 5.f; })}, "ZoverA = 5 mol/g lies outside 0.3 to 1 mol/g"},
      // A material the run does not know: its record is checked all the same.
      {{Rec{}, with([](Rec& r) {
          r.name = "Ghost";
          r.S[1] = -1.f;
        })},
       "record 1.: table 'Ghost' Z_1, point 2 of 3"},
  };
  for (const Case& c : cases) {
    const std::string b = bytes(c.recs);
    if (*c.message == '\0') {
      importBuiltInSPTableBytes(b.data(), b.size(), "test.bin in inst/libBrix.data");
      continue;
    }
    EXPECT_EXIT(importBuiltInSPTableBytes(b.data(), b.size(), "test.bin in inst/libBrix.data"),
                ::testing::ExitedWithCode(1), std::string("test.bin in inst/libBrix.data.*") + c.message);
  }
}

// A user table's values are checked as read, each named by its file and line; the material properties beside
// it too, before they are compared with the material's (a NaN passes every comparison).
TEST_F(SPImportDeathTest, UserTableValuesOutsideTheirRangesAreRefusedNamingTheLine) {
  const fs::path root = tempDir();
  struct Case {
    const char* props;
    const char* table;
    const char* message;  // a regular expression; empty: accepted
  };
  const char* waterProps = "Ipot = 75\nrho = 1\nZoverA = 0.5550841\n";
  const Case cases[] = {
      {waterProps, "# E S\n1 45\n\n3 45\n10 45\n30 45\n100 45\n", ""},
      {waterProps, "# E S\n1 250\n\n10 nan\n100 7\n",
       "dEds_Z_1.dat', line 4: stopping power nan MeV cm2/g is not a finite number"},
      {waterProps, "1 250\n10 -45\n100 7\n", "line 2: stopping power -45 MeV cm2/g is not positive"},
      {waterProps, "1 250\n10 1e30\n100 7\n", "line 2: stopping power 1e.30 MeV cm2/g lies above 20000"},
      {waterProps, "1 250\n10 45\n10 7\n", "line 3: energy 10 MeV/u does not rise above the one before it"},
      {waterProps, "1 250\n0.5 45\n100 7\n", "line 2: energy 0.5 MeV/u does not rise"},
      {waterProps, "-1 250\n10 45\n100 7\n", "line 1: energy -1 MeV/u is not positive"},
      {"Ipot = 75\n# comment\nrho = nan\nZoverA = 0.5550841\n", "1 250\n10 45\n",
       "mat_prop.dat .line 3.: rho = nan is not a finite number"},
      {"Ipot = 0\nrho = 1\nZoverA = 0.5550841\n", "1 250\n10 45\n",
       "mat_prop.dat .line 1.: Ipot = 0 eV lies outside 10 to 2000 eV"},
      // Every point positive, but too few for the curve drawn through them, which swings below zero.
      {waterProps, "1 250\n1.1 0.01\n100 7\n",
       "dEds_Z_1.dat': the curve through its points gives -.* MeV cm2/g at .* give more points"},
  };
  int k = 0;
  for (const Case& c : cases) {
    const fs::path dir = root / std::to_string(k++) / "Water";
    fs::create_directories(dir);
    std::ofstream(dir / "mat_prop.dat") << c.props;
    std::ofstream(dir / "dEds_Z_1.dat") << c.table;
    setenv(kSPTablesVariable, (dir / "dEds_Z_1.dat").string().c_str(), 1);
    if (*c.message == '\0') {
      initStoppingPower();
      EXPECT_NEAR(spManager.getTable(water, kPROTON)->lookup(10.f * PData[kPROTON].mu), 45.f, 1e-3f);
      continue;
    }
    EXPECT_EXIT(initStoppingPower(), ::testing::ExitedWithCode(1), c.message) << c.table;
  }
}

TEST_F(SPImportDeathTest, AUsedMaterialWithoutProtonTablesEndsTheRunNamingIt) {
  Material m = matManager.materials[static_cast<std::size_t>(water)];
  m.ID = "Unobtainium";
  m.longName = "not in the built-in tables";
  m.isUsed = true;
  matManager.materials.push_back(m);
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        initStoppingPower();
      },
      ::testing::ExitedWithCode(1), "Missing stopping power table for PROTON in Unobtainium");
}

}  // namespace
}  // namespace brix
