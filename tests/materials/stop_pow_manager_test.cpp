#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"

namespace brix {
namespace {

// The manager over the built-in materials and particles with small synthetic tables (S = a / sqrt(E)
// per u on 1 keV/u to 1 GeV/u, 10 points per decade), set up the way the run set-up does it.
class StopPowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    particleManager.reset();
    particleManager.init();
    matManager.init();
    HUReferenceMaterial = "water";
    DeltarayProductionThreshold = -1;
    pthreads_max_num = 1;
    isGeorayOnly = false;
    water = matManager.findMat("water");
    pmma = matManager.findMat("PMMA");
    air = matManager.findMat("air");
    ASSERT_GE(water, 0);
    ASSERT_GE(pmma, 0);
    ASSERT_GE(air, 0);
  }
  void TearDown() override {
    spManager.alloc(0, 0);
    matPartMatrix.clear();
    matManager.materials.clear();
    particleManager.reset();
  }
  void allocate() {
    const int nm = matManager.nmat();
    matPartMatrix.assign(static_cast<std::size_t>(nm * Npart), MatPartProperties_struct{});
    spManager.alloc(nm, Npart);
    auto empty = std::make_unique<SPTable>();
    empty->jpart = kGEORAY;
    spManager.addTable(std::move(empty));
    for (int i = 0; i < nm; ++i)
      for (int j : {1, 3, 6, 28}) spManager.setTableIdx(i, j, 0);
  }
  // A table of particle j in material imat: S = a / sqrt(E/u) [MeV cm2/g], grid per u rescaled to the
  // particle's energy.
  int add(int imat, int j, float a) {
    std::vector<float> E, S;
    for (int i = 0; i <= 60; ++i) {
      E.push_back(static_cast<float>(std::pow(10.0, -3 + i / 10.0)));
      S.push_back(a / std::sqrt(E.back()));
    }
    auto t = std::make_unique<SPTable>();
    t->Ipot = matManager.materials[static_cast<std::size_t>(imat)].Ipot;
    t->ZoverA = matManager.materials[static_cast<std::size_t>(imat)].ZoverA;
    t->load(imat, j, static_cast<int>(E.size()), E.data(), S.data(), 0);
    t->rescaleForIsotope(PData[static_cast<std::size_t>(j)].m / 931.494028f);
    const int k = spManager.addTable(std::move(t));
    spManager.setTableIdx(imat, j, k);
    return k;
  }
  int water = -1, pmma = -1, air = -1;
};

TEST_F(StopPowManagerTest, CouplesWithoutTablesAndTheEmptyTable) {
  // Without energy-loss tracking the manager stays empty: no couple has a table.
  EXPECT_EQ(spManager.getTable(water, kPROTON), nullptr);
  EXPECT_EQ(spManager.getTableParams(water, kPROTON), nullptr);

  allocate();
  add(water, kPROTON, 80.f);
  spManager.consolidateTables();
  spManager.updateTablesToMaterialsProperties();
  EXPECT_EQ(spManager.getTable(water, kDEUTERON), nullptr);  // index -1
  EXPECT_EQ(spManager.getTableParams(water, kDEUTERON), nullptr);
  EXPECT_EQ(spManager.getTable(water, Npart), nullptr);  // particle out of range
  SPTable* e = spManager.getTable(water, kNEUTRON);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e, spManager.tables[0].get());
  const MatPartProperties_struct* r = spManager.getTableParams(water, kNEUTRON);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Tcutoff, 0.f);
  EXPECT_EQ(r->spTmin, 0.f);
  EXPECT_EQ(r->spTmax, 0.f);
  // The flat rows: the empty couple is all zeros, the proton couple is its table padded with -666. The
  // per-couple rows of the GPU engine exist only once built.
  EXPECT_TRUE(spManager.SPTables.empty());
  spManager.buildDeviceTables();
  const std::size_t w = static_cast<std::size_t>(spManager.npmax);
  const std::size_t nm = static_cast<std::size_t>(spManager.nmat);
  EXPECT_EQ(spManager.npmax, 62);
  EXPECT_EQ(spManager.nlut, 2);
  for (std::size_t i = 0; i < w; ++i)
    EXPECT_EQ(spManager.SPTables[(kNEUTRON * nm + static_cast<std::size_t>(water)) * w + i], 0.f);
  const SPTable* p = spManager.getTable(water, kPROTON);
  const std::size_t row = (kPROTON * nm + static_cast<std::size_t>(water)) * w;
  EXPECT_EQ(spManager.SPTables[row + 10], p->dEds[10]);
  EXPECT_EQ(spManager.flatDEds[w + 61], p->dEds[61]);
  EXPECT_EQ(spManager.flatDEds[61], kFlatTablePadding);  // row 0 has 3 points
  const MatPartProperties_struct* pr = spManager.getTableParams(water, kPROTON);
  EXPECT_EQ(pr->Tcutoff, p->Tcutoff);
  EXPECT_EQ(pr->spTmin, p->Emin);
  EXPECT_EQ(pr->spTmax, p->Emax);
  EXPECT_EQ(pr->spLog2Idx, p->fLog2Idx);
  EXPECT_EQ(pr->RMSP, matManager.materials[static_cast<std::size_t>(water)].RMSP);
  EXPECT_EQ(spManager.tableParams[1].Emin, p->Emin);
}

TEST_F(StopPowManagerTest, DerivedCouples) {
  allocate();
  const int eWater = add(water, kELECTRON, 2.f);
  add(air, kELECTRON, 2.f);
  add(air, kPOSITRON, 3.f);  // already assigned: kept
  spManager.setTableIdx(pmma, kELECTRON, 0);  // electron index 0: not copied
  spManager.cloneElectronTablesForPositron();
  EXPECT_EQ(spManager.getTableIdx(water, kPOSITRON), eWater);
  EXPECT_EQ(spManager.getTableIdx(air, kPOSITRON), 3);
  EXPECT_EQ(spManager.getTableIdx(pmma, kPOSITRON), -1);

  // PMMA based on water: its own proton table gives way to a copy of water's; the deuteron, which water
  // lacks, keeps what PMMA had.
  const int pWater = add(water, kPROTON, 80.f);
  const int pPmma = add(pmma, kPROTON, 70.f);
  const int dPmma = add(pmma, kDEUTERON, 70.f);
  matManager.materials[static_cast<std::size_t>(pmma)].basedOn = "Water";
  spManager.generateDerivedTables();
  const int k = spManager.getTableIdx(pmma, kPROTON);
  EXPECT_NE(k, pPmma);
  EXPECT_NE(k, pWater);
  EXPECT_EQ(spManager.tables[static_cast<std::size_t>(k)]->imat, pmma);
  EXPECT_EQ(spManager.tables[static_cast<std::size_t>(k)]->dEds, spManager.tables[static_cast<std::size_t>(pWater)]->dEds);
  EXPECT_EQ(spManager.getTableIdx(pmma, kDEUTERON), dPmma);
}

// A material whose ID merely begins with "HU" is an ordinary material: it keeps its own tables.
TEST_F(StopPowManagerTest, IdStartingWithHUIsNotAnHUMaterial) {
  Material humerus = matManager.materials[static_cast<std::size_t>(pmma)];
  humerus.ID = "HUmerus";
  matManager.materials.push_back(humerus);
  allocate();
  const int h = matManager.nmat() - 1;
  add(water, kPROTON, 80.f);
  const int own = add(h, kPROTON, 70.f);
  const int n = static_cast<int>(spManager.tables.size());
  spManager.buildHUMatTables();
  EXPECT_EQ(static_cast<int>(spManager.tables.size()), n);
  EXPECT_EQ(spManager.getTableIdx(h, kPROTON), own);
}

TEST_F(StopPowManagerTest, HUMaterialsCopyTheReferenceTables) {
  Material hu = matManager.materials[static_cast<std::size_t>(water)];
  hu.ID = "HU  +20";
  hu.HU = 20;
  matManager.materials.push_back(hu);
  hu.ID = "HU  +40";
  hu.HU = 40;
  matManager.materials.push_back(hu);
  allocate();
  const int pWater = add(water, kPROTON, 80.f);
  const int n = static_cast<int>(spManager.tables.size());
  spManager.buildHUMatTables();
  const int h1 = matManager.nmat() - 2, h2 = matManager.nmat() - 1;
  EXPECT_EQ(static_cast<int>(spManager.tables.size()), n + 2);
  for (int h : {h1, h2}) {
    const int k = spManager.getTableIdx(h, kPROTON);
    EXPECT_GT(k, pWater);
    EXPECT_EQ(spManager.tables[static_cast<std::size_t>(k)]->imat, h);
    EXPECT_EQ(spManager.getTableIdx(h, kNEUTRON), 0);    // the reference's index
    EXPECT_EQ(spManager.getTableIdx(h, kDEUTERON), -1);  // the reference's index
  }
  testing::internal::CaptureStdout();
  spManager.consolidateTables();
  spManager.updateTablesToMaterialsProperties();
  spManager.printTable();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("HU-based"), std::string::npos);
  EXPECT_NE(out.find("NA"), std::string::npos);
  EXPECT_NE(out.find("(imat,jpart) -> dEds (MeV*cm^2/g) for T = 100 MeV"), std::string::npos);
}

// The fraction of the energy loss not carried by delta electrons above the threshold is
// restricted / total stopping power; the CPU forms it from its tables and the GPU engine from the per-couple
// rows. Both must agree, whatever the density. The rows hold mass stopping powers as the CPU step reads them
// (the device multiplies by the voxel's density): linear ones would make PMMA lose 19 % too much energy on
// the device and air 99.9 % too little.
TEST_F(StopPowManagerTest, RestrictedStoppingPowerIsConsistentForAnyDensity) {
  allocate();
  add(water, kPROTON, 80.f);
  add(pmma, kPROTON, 80.f);  // rho 1.19 g/cm3
  add(air, kPROTON, 80.f);   // rho 0.0012 g/cm3
  add(water, kHELIUM4, 300.f);
  DeltarayProductionThreshold = 0.01f;  // 10 keV
  spManager.consolidateTables();
  spManager.updateTablesToMaterialsProperties();
  spManager.buildDeviceTables();
  const std::size_t w = static_cast<std::size_t>(spManager.npmax);
  const std::size_t nm = static_cast<std::size_t>(spManager.nmat);
  for (int imat : {water, pmma, air}) {
    const SPTable* t = spManager.getTable(imat, kPROTON);
    const Material& m = matManager.materials[static_cast<std::size_t>(imat)];
    const std::size_t row = (kPROTON * nm + static_cast<std::size_t>(imat)) * w;
    for (float T : {5.f, 50.f, 150.f, 500.f}) {
      const float cpu = t->lookup_r(T) / t->lookup(T);
      const int i = static_cast<int>(std::log(T / t->Emin) * t->fLog2Idx);
      const float gpu = spManager.SPTables_Restricted[row + i] / spManager.SPTables[row + i];
      const float cpuAtPoint = t->dEdsRestricted[static_cast<std::size_t>(i)] / t->dEds[static_cast<std::size_t>(i)];
      EXPECT_NEAR(gpu, cpuAtPoint, 1e-6f) << m.ID << " T=" << T;
      EXPECT_EQ(spManager.SPTables[row + i], t->dEds[static_cast<std::size_t>(i)]) << m.ID << " T=" << T;
      EXPECT_EQ(spManager.SPTables_Restricted[row + i], t->dEdsRestricted[static_cast<std::size_t>(i)]) << m.ID;
      EXPECT_GT(cpu, 0.5f) << m.ID;
      EXPECT_LT(cpu, 1.f) << m.ID;
    }
    // Closed form at one grid point: dS = 0.153537 (Z/A)/beta^2 [ln(Tmax/Tc) - beta^2 (Tmax-Tc)/Tmax + ...].
    const std::size_t k = 45;
    const double T = t->Ekin[k], M = PData[kPROTON].m, me = PData[kELECTRON].m, E = T + M;
    const double b2 = T * (T + 2 * M) / (E * E), g = T / M + 1;
    const double Tm = 2 * me * b2 * g * g / (1 + 2 * g * me / M + (me / M) * (me / M));
    const double dS = 6.02214179e23 * 4.989344062568974e-25 * me * m.ZoverA / b2 *
                      (std::log(Tm / 0.01) - b2 * (Tm - 0.01) / Tm + (Tm * Tm - 1e-4) / (4 * E * E));
    EXPECT_NEAR(t->dEdsRestricted[k], t->dEds[k] - dS, 1e-4 * t->dEds[k]) << m.ID;
    EXPECT_FLOAT_EQ(t->dEdxRestricted[k], t->dEdsRestricted[k] * m.rho) << m.ID;
    // Below the threshold's kinematic limit (Tmax <= 10 keV below ~4.6 MeV) nothing is removed.
    EXPECT_EQ(t->dEdsRestricted[5], t->dEds[5]);
  }
  // Only proton tables are restricted.
  const SPTable* he = spManager.getTable(water, kHELIUM4);
  EXPECT_EQ(he->dEdsRestricted[30], 0.f);
}

TEST_F(StopPowManagerTest, NoThresholdLeavesRestrictedArraysEmpty) {
  allocate();
  add(water, kPROTON, 80.f);
  add(water, kDEUTERON, 80.f);
  spManager.consolidateTables();
  spManager.updateTablesToMaterialsProperties();
  const std::size_t w = static_cast<std::size_t>(spManager.npmax);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(spManager.flatDEdsRestricted[i], 0.f);
  for (std::size_t i = 3; i < w; ++i) EXPECT_EQ(spManager.flatDEdsRestricted[i], kFlatTablePadding);
  for (float v : spManager.tables[1]->dEdsRestricted) EXPECT_EQ(v, 0.f);
}

TEST_F(StopPowManagerTest, ProgressBarOnlyAboveTenThousandTables) {
  for (int n : {10000, 10001}) {
    allocate();
    for (int k = 1; k < n; ++k) spManager.addTable(std::make_unique<SPTable>());
    testing::internal::CaptureStdout();
    spManager.consolidateTables();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("number of stopping power tables = ") != std::string::npos, n == 10001) << n;
    EXPECT_EQ(spManager.nlut, n);
  }
}

TEST_F(StopPowManagerTest, VerifyPassesWithProtonAndDeuteronTables) {
  for (Material& m : matManager.materials) m.isUsed = false;
  matManager.materials[static_cast<std::size_t>(water)].isUsed = true;
  allocate();
  add(water, kPROTON, 80.f);
  add(water, kDEUTERON, 80.f);
  Verbose[0] = 3;
  testing::internal::CaptureStdout();
  spManager.verifyAllMaterialsHaveStoppow();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\tused materials: Water "), std::string::npos);
  EXPECT_NE(out.find("all necessary stopping power tables have been found."), std::string::npos);
}

using StopPowManagerDeathTest = StopPowManagerTest;

TEST_F(StopPowManagerDeathTest, MissingTablesEndTheRunNamingTheMaterial) {
  for (Material& m : matManager.materials) m.isUsed = false;
  matManager.materials[static_cast<std::size_t>(pmma)].isUsed = true;
  allocate();
  add(pmma, kPROTON, 80.f);  // every proton table present, the deuteron's missing
  // The message goes to standard output; check its words in a child that copies it to the error stream.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        spManager.verifyAllMaterialsHaveStoppow();
      },
      ::testing::ExitedWithCode(1), "Missing stopping power table for DEUTERON in PMMA");
  // A run of geometric rays needs no tables.
  isGeorayOnly = true;
  spManager.verifyAllMaterialsHaveStoppow();
}

TEST_F(StopPowManagerDeathTest, MissingHUReferenceMaterialEndsTheRun) {
  allocate();
  HUReferenceMaterial = "unobtainium";
  EXPECT_EXIT(spManager.buildHUMatTables(), ::testing::ExitedWithCode(1), "unobtainium.*not active");
}

}  // namespace
}  // namespace brix
