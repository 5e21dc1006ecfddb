/*
 * Drives the HU calibration path of the global matManager. Material blocks are parsed from text
 * and imported. consolidateHU2Mat checks the HU materials, fills HU gaps by linear interpolation
 * and writes hu2materials.txt. determineActiveMaterials then prunes the registry to what regions,
 * rules and HU links need, and buildMatTable packs the flat table. SetUp resets verbosity, the HU
 * globals, the run folders and the manager, so a test may call it again to start a fresh scenario.
 * HURules adds a build helper that runs the whole chain before the override and reassignment
 * rules.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/colors.h"
#include "core/material_settings.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "input/parsed_block.h"
#include "materials/fake_regions.h"
#include "materials/material_manager.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using ::testing::ExitedWithCode;
namespace fs = std::filesystem;
using brixtest::FakeRegion;

class HUCalibration : public ::testing::Test {
 protected:
  void SetUp() override {
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    // With base 10000, the interpolated material for HU h gets UID 10001 + h in the first test.
    uidBaseHUMat = 10000;
    HUIonizPotential = -1;
    // Both start unset; the room test sets roomHU to see Vacuum dropped.
    roomHU = kNoHU;
    phantomHU = kNoHU;
    lWaterPhantom = false;
    dir = tmp.str();
    outputDir = dir.string();
    inputDir = dir.string();
    // A fresh manager drops every material and HU link left by a previous test or an earlier SetUp
    // call in the same test.
    matManager = MaterialManager();
    matManager.init();
    compositionTolerance = 0.005f;
  }

  void importAll(const std::string& text) {
    auto root = std::make_unique<ParsedBlock>();
    root->init("test", text, 1, 0);
    // Top-level material blocks are imported in document order, and later ones may refer to
    // earlier ones through basedOn.
    for (ParsedBlock* b = root->getNamedBlock("material", nullptr); b; b = root->getNamedBlock("material", b))
      matManager.import(b);
    roots.push_back(std::move(root));
  }
  std::vector<std::string> fileLines(const std::string& name) {
    std::ifstream in(dir / name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // A MetaImage mask of 16-bit values beside its raw data file.
  std::string writeMask(const std::string& name, i3d n, const std::vector<int16_t>& values) {
    // Writes two bytes per value, then a header for a 3-D image of 16-bit signed values that names
    // the raw file relative to itself. The returned name is relative to dir.
    std::ofstream(dir / (name + ".raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 2));
    std::ofstream(dir / (name + ".mhd")) << "ObjectType = Image\nNDims = 3\nDimSize = " << n.x << " " << n.y << " "
                                         << n.z << "\nElementSpacing = 1 1 1\nOffset = 0 0 0\n"
                                         << "ElementType = MET_SHORT\nElementDataFile = " << name << ".raw\n";
    return name + ".mhd";
  }

  brixtest::TempDir tmp;  //!< the test's scratch folder
  fs::path dir;           //!< its path
  std::vector<std::unique_ptr<ParsedBlock>> roots;
};

// Two HU materials ten apart with different element sets, so consolidation has to merge the
// compositions and create nine materials between them.
constexpr const char* kTwoTissues =
    "material: HU = 0; rho = 1.0; RMSP = 1.0; Lrad = 36; composition = [H, O]; weights = [11, 89]\n"
    "material: HU = 10; rho = 1.1; RMSP = 0.9; Lrad = 30; composition = [H, C, O]; weights = [10, 20, 70]\n";

TEST_F(HUCalibration, GapsAreFilledByInterpolation) {
  importAll(kTwoTissues);
  EXPECT_EQ(matManager.consolidateHU2Mat(), 0);
  // The 15 built-ins plus the two imported materials make 17, and the nine gap materials are
  // appended after them. HU 0 sits at index 15, HU 10 at 16 and HU h at 16 + h.
  ASSERT_EQ(matManager.nmat(), 17 + 9);
  for (int h = 1; h <= 9; ++h) {
    const Material& m = matManager.materials[static_cast<std::size_t>(16 + h)];
    SCOPED_TRACE(h);
    EXPECT_EQ(m.HU, h);
    EXPECT_EQ(m.ID, HU_to_String(h));
    EXPECT_EQ(m.UID, 10001 + h);
    EXPECT_EQ(m.longName, "CT scan material");
    EXPECT_EQ(matManager.huLink(h).UID, m.UID);
    EXPECT_EQ(matManager.huLink(h).flags, MaterialManager::kHUDefined);
    // Linear interpolation: at HU 5 the density is 1.0 + 0.05 = 1.05 and RMSP is 1.0 - 0.05 =
    // 0.95.
    EXPECT_FLOAT_EQ(m.rho, 1.0f + 0.01f * h);
    EXPECT_FLOAT_EQ(m.RMSP, 1.0f - 0.01f * h);
    ASSERT_EQ(m.composition.size(), 3u);
    EXPECT_NEAR(m.composition[1].w, 0.02 * h, 1e-6);  // carbon: 0 at HU 0, 20 % at HU 10
  }
  // Both ends share the common composition, ascending UID: H, C, O; carbon is 0 in the first.
  const Material& first = matManager.materials[15];
  ASSERT_EQ(first.composition.size(), 3u);
  EXPECT_EQ(first.composition[0].symbol, "H");
  EXPECT_EQ(first.composition[1].symbol, "C");
  EXPECT_EQ(first.composition[2].symbol, "O");
  EXPECT_EQ(first.composition[1].w, 0.f);
  EXPECT_EQ(first.composition[1].x, 0.f);

  const std::vector<std::string> lines = fileLines("hu2materials.txt");
  // A header line, then one row per HU from 0 to 10.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "# HU rho RSP Lrad H C O ");
  EXPECT_EQ(lines[1], "0 1 1 36 11 0 89 ");
  // The RSP column is RMSP times density, 0.95 x 1.05 = 0.9975. Lrad halfway between 36 and 30 is
  // 33, and element fractions are written in percent.
  EXPECT_EQ(lines[6], "5 1.05 0.9975 33 10.5 10 79.5 ");
  EXPECT_EQ(lines[11], "10 1.1 0.99 30 10 20 70 ");
}

TEST_F(HUCalibration, ConsecutiveAndSingleHUMaterials) {
  // Adjacent HU values leave no gap, so nothing is added (17 materials) and the file holds a
  // header and two rows.
  importAll("material: HU = 100; rho = 1; composition = [O]\nmaterial: HU = 101; rho = 1.1; composition = [O]\n");
  matManager.consolidateHU2Mat();
  EXPECT_EQ(matManager.nmat(), 17);
  EXPECT_EQ(fileLines("hu2materials.txt").size(), 3u);

  SetUp();
  importAll("material: HU = 7; rho = 1; composition = [O]\n");
  matManager.consolidateHU2Mat();
  // A single HU material adds nothing, and the file holds only the header and an empty line.
  EXPECT_EQ(matManager.nmat(), 16);
  const std::vector<std::string> lines = fileLines("hu2materials.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "# HU rho RSP Lrad O ");
  EXPECT_EQ(lines[1], "");
}

TEST_F(HUCalibration, HUValuesMustIncreaseStrictly) {
  // A smaller HU after a larger one stops the run with status 1.
  importAll("material: HU = 20; rho = 1; composition = [O]\nmaterial: HU = 10; rho = 1; composition = [O]\n");
  EXPECT_EXIT(matManager.consolidateHU2Mat(), ExitedWithCode(1),
              "Error: HU materials should be defined in ascending order\nHU 10 is defined after HU 20");
  SetUp();
  // A material based on HU40 inherits HU 40, so it counts as a second HU 40, and equal values are
  // rejected as well.
  importAll("material: HU = 40; rho = 1; composition = [O]\nmaterial: ID = Derived; basedOn = HU40; rho = 1.2\n");
  EXPECT_EQ(matManager.materials.back().HU, 40);
  EXPECT_EXIT(matManager.consolidateHU2Mat(), ExitedWithCode(1), "HU 40 is defined after HU 40");
  SetUp();
  // With no HU materials at all, consolidation stops and asks for a table or for the internal one.
  EXPECT_EXIT(matManager.consolidateHU2Mat(), ExitedWithCode(1),
              "Error: this simulation needs a calibration table HU2Mat, but no information on HU materials was "
              "found.\nPlease supply an HU2Mat table or switch on the flag lUseInternalHU2Mat");
}

TEST_F(HUCalibration, UnwritableCalibrationFileIsAnError) {
  importAll(kTwoTissues);
  // Writing hu2materials.txt into a folder that does not exist stops the run with status 1.
  outputDir = (dir / "missing" / "folder").string();
  EXPECT_EXIT(matManager.consolidateHU2Mat(), ExitedWithCode(1), "cannot write the HU calibration file .*missing");
}

TEST_F(HUCalibration, ActiveMaterialsArePrunedAndIndexesFixed) {
  brixtest::FakeRegions regions;
  // Box needs PMMA under a lower-case name. The voxel map needs Ti and HU5 through its bill of
  // materials. The override rule needs Graphite and the reassignment rule needs Si. HU 10 is
  // marked in use, and three media are forced active.
  regions.addHomogeneous("Box", "pmma");
  brixtest::FakeRegion& map = regions.addHomogeneous("Map", "");
  map.homogeneous = false;
  map.bom = {"Ti", "HU5"};
  importAll(kTwoTissues);
  // A uranium material that nothing uses shows that pruning removes both the material and its
  // element.
  importAll("material: Unused; rho = 3; composition = [U]\n");
  matManager.consolidateHU2Mat();
  matManager.overrideDirectives = {{"Box", "graphite", "inside", "m.mhd"}};
  matManager.reassignHUDirectives = {{"Box", "Si", "0", "10"}};
  matManager.huLink(10).flags |= MaterialManager::kHUInUse;
  for (const char* name : {"vacuum", "blackhole", "water"}) matManager.setActive(name, true);
  matManager.determineActiveMaterials();

  std::vector<std::string> ids;
  for (const Material& m : matManager.materials) ids.push_back(m.ID);
  // Survivors keep their registry order, which puts HU +10 (index 16) before the interpolated HU
  // +5 (index 21). HU 0, Air and Unused are dropped.
  const std::vector<std::string> expected = {"Vacuum", "BlackHole", "Water", "PMMA", "Ti", "Si", "Graphite",
                                             "HU  +10", "HU   +5"};
  EXPECT_EQ(ids, expected);
  for (const Material& m : matManager.materials) EXPECT_EQ(m.numEl, static_cast<int>(m.composition.size()));
  std::vector<std::string> symbols;
  for (const Element& e : matManager.elements) symbols.push_back(e.symbol);
  // The element list shrinks to the elements of survivors, in ascending Z. standardElements keeps
  // all 84, but lookups use the pruned list, so U is no longer found.
  EXPECT_EQ(symbols, (std::vector<std::string>{"H", "C", "O", "Si", "Ti"}));
  EXPECT_EQ(matManager.standardElements.size(), 84u);
  EXPECT_FALSE(matManager.isElementDefined("U"));
  EXPECT_EXIT(matManager.getElement(std::string("U")), ExitedWithCode(1), "element not found : U");
}

TEST_F(HUCalibration, VacuumAndWaterFollowTheRoomAndTheHULinks) {
  brixtest::FakeRegions regions;
  regions.addHomogeneous("Box", "Air");
  // With roomHU unset, Vacuum is kept and Air comes from the region. BlackHole and Water are not
  // forced active here, so they are pruned.
  matManager.determineActiveMaterials();
  ASSERT_EQ(matManager.nmat(), 2);
  EXPECT_EQ(matManager.materials[0].ID, "Vacuum");  // room HU not set
  EXPECT_EQ(matManager.materials[1].ID, "Air");

  SetUp();
  roomHU = 0;
  importAll("material: HU = 0; rho = 1; composition = [O]\n");
  matManager.huLink(0).flags |= MaterialManager::kHUInUse;
  matManager.determineActiveMaterials();
  // Room HU set: no Vacuum; an HU link in use brings Water; the Box still needs Air.
  ASSERT_EQ(matManager.nmat(), 3);
  EXPECT_EQ(matManager.materials[0].ID, "Water");
  EXPECT_EQ(matManager.materials[1].ID, "Air");
  EXPECT_EQ(matManager.materials[2].ID, "HU   +0");
}

TEST_F(HUCalibration, UnknownOrLongNameMaterialsOfRegionsAndRulesStop) {
  {
    brixtest::FakeRegions regions;
    regions.addHomogeneous("Box", "Unobtainium");
    // A region material missing from the registry stops the run, and the message names the region.
    EXPECT_EXIT(matManager.determineActiveMaterials(), ExitedWithCode(1),
                "error: material not found\nregion Box needs material \"Unobtainium\" which is not defined");
  }
  {
    brixtest::FakeRegions regions;
    // A long name is rejected here even though findMat accepts long names.
    regions.addHomogeneous("Box", "Liquid water");
    EXPECT_EXIT(matManager.determineActiveMaterials(), ExitedWithCode(1),
                "region Box names material \"Liquid water\" by its long name; use its ID \"Water\"");
  }
  // The material named by an override rule and then by a reassignment rule is checked in the same
  // way.
  matManager.overrideDirectives = {{"Box", "Nothing", "inside", "m.mhd"}};
  EXPECT_EXIT(matManager.determineActiveMaterials(), ExitedWithCode(1),
              "overriding rule for region Box needs material \"Nothing\"");
  matManager.overrideDirectives.clear();
  matManager.reassignHUDirectives = {{"Box", "Nothing", "0", "1"}};
  EXPECT_EXIT(matManager.determineActiveMaterials(), ExitedWithCode(1),
              "reassignment rule for region Box needs material \"Nothing\"");
}

TEST_F(HUCalibration, FlatTableLayoutAndHULinks) {
  importAll(kTwoTissues);
  matManager.consolidateHU2Mat();
  // Links HU 3 and HU 0 in use keep those two HU materials beside the four forced media.
  matManager.huLink(3).flags |= MaterialManager::kHUInUse;
  matManager.huLink(0).flags |= MaterialManager::kHUInUse;
  for (const char* name : {"vacuum", "blackhole", "water", "air"}) matManager.setActive(name, true);
  matManager.determineActiveMaterials();
  matManager.computeCRC();
  matManager.buildMatTable();
  // Vacuum, BlackHole, Water, Air, HU 0, HU 3; elements H, C, N, O, Ar.
  ASSERT_EQ(matManager.nmat(), 6);
  const int E = matManager.nel();
  ASSERT_EQ(E, 5);
  // A row is 40 header bytes plus 24 per element, so 160 bytes here. The table counts 10 + 6 x 5 =
  // 40 entries per row, and 6 x 40 = 240 in all.
  EXPECT_EQ(matManager.matTableStride, 40 + 24 * E);
  ASSERT_EQ(matManager.matTable.size(), 6u * (10 + 6 * E));
  // imat_Water and imat_Air record the indexes these two received in the pruned list.
  EXPECT_EQ(imat_Water, 2);
  EXPECT_EQ(imat_Air, 3);
  // After the build, each HU link holds its material's table index: 4 for HU 0 and 5 for HU 3.
  EXPECT_EQ(matManager.huLink(0).imat, 4);
  EXPECT_EQ(matManager.huLink(3).imat, 5);
  for (int imat = 0; imat < 6; ++imat) {
    const Material& m = matManager.materials[static_cast<std::size_t>(imat)];
    EXPECT_EQ(matManager.getMat_UID(imat), m.UID);
    EXPECT_EQ(matManager.tableInt(imat, 1), m.type);
    EXPECT_EQ(matManager.getMat_Ipot(imat), m.Ipot);
    EXPECT_EQ(matManager.getMat_rho(imat), m.rho);
    EXPECT_EQ(matManager.getMat_Lrad(imat), m.Lrad);
    EXPECT_EQ(matManager.getMat_Z(imat), m.Zmean);
    EXPECT_EQ(matManager.getMat_A(imat), m.Amean);
    EXPECT_EQ(matManager.getMat_ZoverA(imat), m.ZoverA);
    EXPECT_EQ(matManager.getMat_RMSP(imat), m.RMSP);
    EXPECT_EQ(matManager.getMat_RSP(imat), m.RMSP * m.rho);
    EXPECT_EQ(matManager.getMat_numEl(imat), m.numEl);
    for (int i = 0; i < m.numEl; ++i) {
      const Element& e = m.composition[static_cast<std::size_t>(i)];
      EXPECT_EQ(matManager.getMat_El_UID(imat, i), e.UID);
      EXPECT_EQ(matManager.getMat_El_Z(imat, i), e.Z);
      EXPECT_EQ(matManager.getMat_El_A(imat, i), e.A);
      EXPECT_EQ(matManager.getMat_El_m(imat, i), e.m);
      EXPECT_EQ(matManager.getMat_El_x(imat, i), e.x);
      EXPECT_EQ(matManager.getMat_El_w(imat, i), e.w);
      // The amu entry is the element mass divided by 931.494028 MeV, in single precision.
      EXPECT_EQ(matManager.getMat_El_amu(imat, i), static_cast<float>(e.m / 931.494028));
    }
    // Element slots past a material's own count are zero up to the room for all E elements.
    for (int j = 10 + 6 * m.numEl; j < 10 + 6 * E; ++j) EXPECT_EQ(matManager.tableInt(imat, j), 0);
    EXPECT_NE(m.CRC, 0u);
  }
  // Water's row as bytes: the ten header words, then H and O.
  int32_t uid;
  // The first four bytes of row 2 hold Water's UID, 3.
  std::memcpy(&uid, &matManager.matTable[static_cast<std::size_t>(2 * (10 + 6 * E))], 4);
  EXPECT_EQ(uid, 3);

  // A link in use whose material was removed.
  matManager.huLink(-500).flags |= MaterialManager::kHUInUse;
  // UID 99999 matches no remaining material, so mapping this link to an index fails with status 1.
  matManager.huLink(-500).UID = 99999;
  EXPECT_EXIT(matManager.buildMatTable(), ExitedWithCode(1), "HU to imat: index not found!!!!!");
}

class HURules : public HUCalibration {
 protected:
  // Runs the whole chain. It consolidates, marks every HU held by an HU region in use and forces
  // three media active. It then prunes and builds the table. Finally it re-indexes the fake
  // regions, so imat holds material indexes and rho densities.
  void build(brixtest::FakeRegions& regions) {
    importAll(kTwoTissues);
    matManager.consolidateHU2Mat();
    for (const FakeRegion& r : regions.regions)
      if (r.holdsHU)
        for (int16_t h : r.imat) matManager.huLink(h).flags |= MaterialManager::kHUInUse;
    for (const char* name : {"vacuum", "blackhole", "water"}) matManager.setActive(name, true);
    matManager.determineActiveMaterials();
    matManager.buildMatTable();
    regions.reindexMaterials();
  }
};

TEST_F(HURules, OverrideInsideAndOutsideAMask) {
  brixtest::FakeRegions regions;
  regions.addCT("Phantom", {2, 2, 1}, {0, 5, 10, 0});
  regions.addHomogeneous("Box", "PMMA");
  // The first rule uses a mask path relative to dir and the word inside. The second names the
  // region box, gives an absolute mask path and writes Inside.
  matManager.overrideDirectives = {{"Phantom", "Air", "inside", writeMask("roi", {2, 2, 1}, {0, 1, 2, 0})},
                                   {"box", "Air", "Inside", (dir / writeMask("ext", {2, 2, 1}, {0, 3, 0, 0})).string()}};
  build(regions);
  const int air = matManager.matID_to_idx("Air");
  const int hu0 = matManager.matID_to_idx("HU0");
  ASSERT_GE(air, 0);
  matManager.applyOverrideDirectives();
  const FakeRegion& ph = regions.regions[0];
  // Voxels with non-zero mask values 1 and 2 take Air with density 0.001205. The others keep the
  // HU 0 material with density 1.
  EXPECT_EQ(ph.imat, (std::vector<int16_t>{static_cast<int16_t>(hu0), static_cast<int16_t>(air),
                                            static_cast<int16_t>(air), static_cast<int16_t>(hu0)}));
  EXPECT_EQ(ph.rho[1], 0.001205f);
  EXPECT_EQ(ph.rho[0], 1.f);
  // "Inside" in another letter case means outside: the voxels where the mask is 0.
  const FakeRegion& box = regions.regions[1];
  // The homogeneous Box is expanded once into a 2 x 2 x 1 voxel map before the rule applies.
  EXPECT_EQ(regions.conversions, 1);
  EXPECT_FALSE(box.homogeneous);
  const int16_t pmma = static_cast<int16_t>(matManager.matID_to_idx("PMMA"));
  EXPECT_EQ(box.imat, (std::vector<int16_t>{static_cast<int16_t>(air), pmma, static_cast<int16_t>(air),
                                             static_cast<int16_t>(air)}));
  EXPECT_TRUE(matManager.materials[static_cast<std::size_t>(air)].isUsed);
}

TEST_F(HURules, OverrideErrors) {
  brixtest::FakeRegions regions;
  regions.addCT("Phantom", {2, 2, 1}, {0, 5, 10, 0});
  matManager.overrideDirectives = {{"Phantom", "Air", "inside", "absent.mhd"}};
  build(regions);
  // Each case stops with status 1: a missing mask file, a mask whose value count differs from the
  // region's, and an unknown region.
  EXPECT_EXIT(matManager.applyOverrideDirectives(), ExitedWithCode(1), "error in reading data from file: .*absent.mhd");
  matManager.overrideDirectives = {{"Phantom", "Air", "inside", writeMask("small", {2, 1, 1}, {1, 1})}};
  EXPECT_EXIT(matManager.applyOverrideDirectives(), ExitedWithCode(1), "small.mhd holds 2 values, region Phantom has 4");
  matManager.overrideDirectives = {{"Nowhere", "Air", "inside", "x.mhd"}};
  EXPECT_EXIT(matManager.applyOverrideDirectives(), ExitedWithCode(1), "region Nowhere not found");
}

TEST_F(HURules, ReassignHURanges) {
  brixtest::FakeRegions regions;
  regions.addCT("Phantom", {2, 2, 1}, {0, 5, 10, 5});
  regions.addCT("Slab", {3, 1, 1}, {5});
  // Region names match without regard to case. Phantom's rule replaces only HU 5, leaving HU 0 and
  // 10. The Slab's single value 5 lies in 0 to 10 and becomes Air without the region being
  // expanded.
  matManager.reassignHUDirectives = {{"phantom", "Air", "5", "5"}, {"Slab", "Air", "0", "10"}};
  build(regions);
  const int16_t air = static_cast<int16_t>(matManager.matID_to_idx("Air"));
  const int16_t hu0 = static_cast<int16_t>(matManager.matID_to_idx("HU0"));
  const int16_t hu10 = static_cast<int16_t>(matManager.matID_to_idx("HU10"));
  matManager.applyReassignHUDirectives();
  EXPECT_EQ(regions.regions[0].imat, (std::vector<int16_t>{hu0, air, hu10, air}));
  EXPECT_EQ(regions.regions[0].rho[1], 0.001205f);
  EXPECT_EQ(regions.regions[1].imat, (std::vector<int16_t>{air}));
  matManager.reassignHUDirectives = {{"Slab", "Nothing", "0", "10"}};
  // A reassignment rule naming an undefined material stops the run with status 1.
  EXPECT_EXIT(matManager.applyReassignHUDirectives(), ExitedWithCode(1), "error: material Nothing not defined!");
}

}  // namespace
}  // namespace brix
