#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/run_paths.h"
#include "formats/map3d.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "geometry_test_support.h"

namespace {

using brix::i3d;
using brix::regManager;
using brix::vec3dRT;

class RegionLoaders : public ::testing::Test {
 protected:
  void SetUp() override {
    geomtest::freshRegions();
    savedInputDir = brix::inputDir;
    brix::inputDir = dir.str();
  }
  void TearDown() override {
    brix::inputDir = savedInputDir;
    geomtest::freshRegions();
  }
  // A 2x2x2 MET_SHORT MetaImage with 0.5 cm voxels and its first-voxel corner at (1,2,3) cm.
  std::string shortMhd(const std::string& name, const std::vector<short>& v) {
    geomtest::writeShortMhd(dir.file(name), v, i3d{2, 2, 2}, geomtest::cornerBox(vec3dRT(1, 2, 3), vec3dRT(1, 1, 1)));
    return name;
  }
  // A float map of 0.5 cm voxels centred on the origin: the grid of "region: S ; voxels=[2,2,2]" (a box of
  // 1 cm about its origin) when dims is 2 x 2 x 2.
  std::string floatMhd(const std::string& name, const std::vector<float>& v, i3d dims) {
    const vec3dRT L(0.5f * float(dims.x), 0.5f * float(dims.y), 0.5f * float(dims.z));
    brix::write_mhd<float>(dir.file(name), v.data(), dims, geomtest::cornerBox(vec3dRT(-0.5f * L.x, -0.5f * L.y, -0.5f * L.z), L),
                           nullptr);
    return name;
  }
  geomtest::TempDir dir;
  std::string savedInputDir;
};

TEST_F(RegionLoaders, UniformCtGivesAHomogeneousRegion) {
  const std::string ct = shortMhd("ct.mhd", std::vector<short>(8, -1000));
  geomtest::importText("region: CT ; CTscan=" + ct + "\n");
  const brix::Region& r = *brix::getRegion("CT");
  EXPECT_EQ(r.isHomogeneous, 1);
  EXPECT_TRUE(r.hasHU);
  EXPECT_EQ(r.Imat[0], -1000);
  EXPECT_EQ(r.nn.x, 2);
  ASSERT_EQ(r.CTHU.size(), 8u);
  for (short v : r.CTHU) EXPECT_EQ(v, -1000);
  EXPECT_NEAR(r.bbox.frame.O.x, 1, 1e-5);
  EXPECT_NEAR(r.bbox.frame.O.z, 3, 1e-5);
  EXPECT_EQ(r.bbox.pivot.x, 0);
  EXPECT_NEAR(r.hs.y, 0.5, 1e-6);
}

TEST_F(RegionLoaders, HeterogeneousCtAndMap3dByExtension) {
  std::vector<short> v = {-1000, 0, 40, 1200, -500, 3, 7, 9};
  shortMhd("ct.mha", v);  // ".mha" is read as MetaImage for a CT
  geomtest::importText("region: A ; CTscan=ct.mha; score=[dose-to-water]\n");
  const brix::Region& a = *brix::getRegion("A");
  EXPECT_EQ(a.isHomogeneous, 0);
  EXPECT_EQ(a.Imat[3], 1200);
  EXPECT_EQ(a.CTHU[7], 9);
  EXPECT_GE(a.scorerManager.findScorer(brix::dose2waterScorer), 0);

  // A map3d grid under an upper-case .MHD name is read as map3d; the frame is the identity, pivot 0.
  StructMap3d m{};
  const float spacing[3] = {0.25f, 0.5f, 1.f}, offset[3] = {-1, -2, -3};
  ASSERT_EQ(attachMap3d(m, 2, 2, 2, 1, spacing, offset, getDatatype("int16"), v.data()), 0);
  ASSERT_EQ(map3d_write(dir.file("grid.MHD").c_str(), m), 0);
  geomtest::importText("region: B ; CTscan=grid.MHD\n");
  const brix::Region& b = *brix::getRegion("B");
  EXPECT_EQ(b.Imat[3], 1200);
  EXPECT_NEAR(b.bbox.L.x, 0.5, 1e-6);
  EXPECT_NEAR(b.bbox.L.z, 2, 1e-6);
  EXPECT_EQ(b.bbox.frame.f.z, 1);
  EXPECT_EQ(b.bbox.pivot.z, 0);
  // Updating the CT region without CTscan cannot ask for dose-to-water.
  EXPECT_EXIT(geomtest::importText("region: A ; score=[dose-to-water]\n"), ::testing::ExitedWithCode(1),
              "dose-to-water scorer can be requested only");
}

TEST_F(RegionLoaders, MaterialMapAndBillOfMaterials) {
  shortMhd("map.mhd", {1, 3, 1, 3, 1, 1, 3, 3});
  geomtest::writeFile(dir.file("bom.txt"), "# codes\n0 water\n1 hu-1000\n\n// more\n2 PMMA\n3 water\n4 air\n5 lung\n");
  regManager.HUinBOM.clear();
  geomtest::importText("region: M ; ImatMap=[map.mhd, bom.txt]\n");
  const brix::Region& r = *brix::getRegion("M");
  EXPECT_EQ(r.bomImat, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(r.bomMatID, (std::vector<std::string>{"hu-1000", "water"}));
  EXPECT_FALSE(r.hasHU);
  EXPECT_EQ(r.isHomogeneous, 0);
  ASSERT_EQ(regManager.HUinBOM.size(), 1u);
  EXPECT_EQ(regManager.HUinBOM[0], -1000);
}

TEST_F(RegionLoaders, BillOfMaterialsErrors) {
  shortMhd("map.mhd", {1, 3, 7, 3, 1, 1, 3, 3});
  std::vector<short> many(8);
  struct Case {
    const char* bom;
    const char* message;
  } cases[] = {
      {"1 water # comment\n", "Error in BOM file:.*two params are needed: imat matID.*1 water # comment"},
      {"x water\n", "first param must be an integer"},
      {"1 water\n3 air\n", "there were 1 material indexes not defined in BOM file.*\\[7\\]"},
      {"1 water\n1 air\n3 air\n7 air\n", "duplicated material indexes were found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bom);
    geomtest::writeFile(dir.file("bom.txt"), c.bom);
    EXPECT_EXIT(geomtest::importText("region: M ; ImatMap=[map.mhd, bom.txt]\n"), ::testing::ExitedWithCode(1),
                c.message);
  }
  // An empty bill makes the loader fail and the import stop.
  geomtest::writeFile(dir.file("bom.txt"), "# nothing\n");
  EXPECT_EXIT(geomtest::importText("region: M ; ImatMap=[map.mhd, bom.txt]\n"), ::testing::ExitedWithCode(1),
              "BOM file: empty or wrong file.*Could not import the requested Imat file");
  // 60 missing indexes print the first 50 and "...]".
  std::vector<short> codes(64);
  for (int i = 0; i < 64; ++i) codes[static_cast<std::size_t>(i)] = static_cast<short>(100 + i);
  geomtest::writeShortMhd(dir.file("big.mhd"), codes, i3d{4, 4, 4}, geomtest::cornerBox(vec3dRT(0, 0, 0), vec3dRT(1, 1, 1)));
  geomtest::writeFile(dir.file("bom.txt"), "100 water\n101 water\n102 water\n103 water\n");
  EXPECT_EXIT(geomtest::importText("region: M ; ImatMap=[big.mhd, bom.txt]\n"), ::testing::ExitedWithCode(1),
              "there were 60 material indexes.*\\[104,105,.*,152,153,\\.\\.\\.\\]");
}

TEST_F(RegionLoaders, AlphaBetaAndScoringMask) {
  const i3d dims{2, 2, 2};
  floatMhd("ax.mhd", {1, 2, 3, 4, 5, 6, 7, 8}, dims);
  floatMhd("bx.mhd", {.1f, .2f, .3f, .4f, .5f, .6f, .7f, .8f}, dims);
  floatMhd("mask.mhd", {0, 1, 0, 0, 2, 0, 0.5f, 0}, dims);
  floatMhd("zero.mhd", std::vector<float>(8, 0.f), dims);
  floatMhd("wrong.mhd", std::vector<float>(27, 1.f), i3d{3, 3, 3});

  // One map where two are needed stops the import: the region would go on without the maps it asked for.
  EXPECT_EXIT(geomtest::importText("region: S ; voxels=[2,2,2]; alphaBetaX=[ax.mhd]\n"), ::testing::ExitedWithCode(1),
              "alphaBetaX = \\[ax.mhd\\] \\(line 1");
  geomtest::importText("region: S ; voxels=[2,2,2]\n");

  brix::Verbose[1] = 5;
  testing::internal::CaptureStdout();
  geomtest::importText("region: S ; alphaBetaX=[ax.mhd, bx.mhd]; scoringMask=mask.mhd\n");
  const std::string out = testing::internal::GetCapturedStdout();
  brix::Verbose[1] = 0;
  EXPECT_NE(out.find("\t scoring mask active voxels: 3 = 37.5%"), std::string::npos) << out;
  const brix::Region& r = *brix::getRegion("S");
  ASSERT_EQ(r.alphaX.size(), 8u);
  EXPECT_FLOAT_EQ(r.betaX[7], 0.8f);
  EXPECT_EQ(r.hasScoringMask, 1);
  const uint32_t expect[8] = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, 2, 0xFFFFFFFFu};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.scoringMaskIndex[i], expect[i]);
  EXPECT_EQ(r.maskedVoxelIndex[2], 6);
  EXPECT_EQ(r.scorerManager.NmaskOn, 3u);

  geomtest::importText("region: S ; scoringMask=zero.mhd\n");
  EXPECT_EQ(brix::getRegion("S")->scorerManager.NmaskOn, 0u);
  EXPECT_EQ(brix::getRegion("S")->scoringMaskIndex[5], 0xFFFFFFFFu);
  EXPECT_EXIT(geomtest::importText("region: S ; scoringMask=wrong.mhd\n"), ::testing::ExitedWithCode(1),
              "dimensions mismatch for file: .*wrong.mhd");
  EXPECT_EXIT(geomtest::importText("region: S ; scoringMask=absent.mhd\n"), ::testing::ExitedWithCode(1),
              "IO error for file: .*absent.mhd");
}

// A map read onto a region's grid (alphaBetaX, scoringMask) must lie on it: the same counts, and each of
// its voxel centres inside its own voxel of the region (within half a voxel along each of the region's
// axes). The region here is turned and pivoted; the maps are written as the run writes its own
// (write_mhd from the region's box), then moved or stretched. A header that states no spacing or offset is
// taken on the region's grid.
TEST_F(RegionLoaders, EachMapVoxelCentreLiesInItsOwnRegionVoxel) {
  geomtest::importText("region: R ; L = [2,1,3] ; voxels = [4,2,3] ; O = [1,2,3] ; pivot = [0.5,0.5,0] ; "
                       "u = [0,0,1] ; f = [1,0,0]\n");
  const brix::Box3D box = brix::getRegion("R")->bbox;
  const std::vector<float> ones(24, 1.f);
  const struct {
    const char* name;
    float shiftVoxels;  // the map's first voxel moved along the region's axis l [voxels]
    float stretch;      // the map's voxel size along l, relative to the region's
    bool loads;
  } cases[] = {
      {"the region's own grid", 0.f, 1.f, true},
      {"moved by 0.05 voxel", 0.05f, 1.f, true},
      {"moved by 0.3 voxel", 0.3f, 1.f, true},
      {"moved by 0.6 voxel", 0.6f, 1.f, false},
      {"moved by a whole voxel", -1.f, 1.f, false},
      {"voxels 1 % larger: the far face 0.04 voxel off", 0.f, 1.01f, true},
      {"voxels 10 % larger: the last centre 0.35 voxel off", 0.f, 1.1f, true},
      {"voxels 20 % larger: the last centre 0.7 voxel off", 0.f, 1.2f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    brix::Box3D moved = box;
    const float h = box.L.x / 4.f;
    for (int k = 0; k < 3; ++k) moved.frame.O[k] += c.shiftVoxels * h * box.frame.l[k];
    moved.L.x *= c.stretch;
    moved.pivot.x /= c.stretch;  // the first voxel's corner stays where the region's is
    brix::write_mhd<float>(dir.file("m.mhd"), ones.data(), i3d{4, 2, 3}, moved, nullptr);
    if (c.loads) {
      geomtest::importText("region: R ; scoringMask=m.mhd ; alphaBetaX=[m.mhd, m.mhd]\n");
      EXPECT_EQ(brix::getRegion("R")->scorerManager.NmaskOn, 24u);
    } else {
      EXPECT_EXIT(geomtest::importText("region: R ; scoringMask=m.mhd\n"), ::testing::ExitedWithCode(1),
                  "grid mismatch for file: .*m.mhd\nthe map \\(scoringMask of region R\\) has 4 x 2 x 3 voxels");
    }
  }
  // Voxels of 10 um 12 m from the origin: the map the run writes holds the position to six digits (0.02 mm
  // here, two voxels), which the comparison allows for.
  geomtest::importText("region: F ; L = [0.004,0.002,0.003] ; voxels = [4,2,3] ; O = [1234.5678,0,0]\n");
  brix::write_mhd<float>(dir.file("far.mhd"), ones.data(), i3d{4, 2, 3}, brix::getRegion("F")->bbox, nullptr);
  geomtest::importText("region: F ; scoringMask=far.mhd\n");
  EXPECT_EQ(brix::getRegion("F")->scorerManager.NmaskOn, 24u);

  std::string bare = "ObjectType = Image\nNDims = 3\nDimSize = 4 2 3\nElementType = MET_FLOAT\nElementDataFile = LOCAL\n";
  bare.append(reinterpret_cast<const char*>(ones.data()), ones.size() * sizeof(float));
  geomtest::writeFile(dir.file("bare.mhd"), bare);
  geomtest::importText("region: R ; scoringMask=bare.mhd\n");
  EXPECT_EQ(brix::getRegion("R")->scorerManager.NmaskOn, 24u);
}

// A map's axes are compared too. One whose x axis runs against the region's is read reversed along x, as
// its header places each value: it loads where it lies over the region (its first voxel at the region's
// last) and is refused naming TransformMatrix where it lies beside it; one with x and y swapped is refused
// naming TransformMatrix wherever its first voxel lies (read as it stands, its values would land
// transposed). A header that states only what image libraries write for an image without geometry (1 mm
// voxels, the first centred at the origin, identity axes) is read on the region's grid, as a header without
// those keys is, after one warning naming both grids; other counts stay refused.
TEST_F(RegionLoaders, MapAxesAreComparedAndAWritersDefaultGeometryIsReadOnTheGrid) {
  geomtest::importText("region: D ; L = [4,2,3] ; voxels = [4,2,3] ; O = [1,2,3]\n");
  const brix::Box3D box = brix::getRegion("D")->bbox;
  const std::vector<float> ones(24, 1.f);
  const struct {
    const char* name;
    vec3dRT l, u;
    float shiftAlongX;  // the first voxel's corner moved along x [cm]
    const char* said;  // "" when the map loads
  } turned[] = {
      {"mirrored along x, beside the region", vec3dRT(-1, 0, 0), vec3dRT(0, 1, 0), 0.f,
       "grid mismatch for file: .*t.mhd\nthe map \\(scoringMask of region D\\) has 4 x 2 x 3 voxels.*"
       "\\(TransformMatrix\\);\nthe region has 4 x 2 x 3 voxels.*\\(read reversed along x, where its "
       "TransformMatrix runs against the region's axes\\)"},
      {"mirrored along x, over the region", vec3dRT(-1, 0, 0), vec3dRT(0, 1, 0), 4.f, ""},
      {"x and y swapped", vec3dRT(0, 1, 0), vec3dRT(1, 0, 0), 0.f,
       "grid mismatch for file: .*t.mhd\nthe map \\(scoringMask of region D\\) has 4 x 2 x 3 voxels.*"
       "\\(TransformMatrix\\);\nthe region has 4 x 2 x 3 voxels.*Its TransformMatrix turns the region's axes "
       "or swaps two of them"},
  };
  std::vector<float> first(24, 0.f);
  first[0] = 1.f;  // the map's first voxel only
  for (const auto& c : turned) {
    SCOPED_TRACE(c.name);
    // The map's first voxel has its outer corner where the region's has (x = -1 cm), or 4 cm further along x.
    brix::Box3D b = geomtest::cornerBox(vec3dRT(-1.f + c.shiftAlongX, 1, 1.5f), box.L);
    b.frame.l = c.l;
    b.frame.u = c.u;
    brix::write_mhd<float>(dir.file("t.mhd"), first.data(), i3d{4, 2, 3}, b, nullptr);
    if (*c.said != '\0') {
      EXPECT_EXIT(geomtest::importText("region: D ; scoringMask=t.mhd\n"), ::testing::ExitedWithCode(1), c.said);
      continue;
    }
    testing::internal::CaptureStdout();
    geomtest::importText("region: D ; scoringMask=t.mhd\n");
    const std::string note = testing::internal::GetCapturedStdout();
    EXPECT_NE(note.find("runs against the region's axes along x (its TransformMatrix): it is read reversed there"),
              std::string::npos)
        << note;
    // The map's first voxel lies in the region's voxel [3,0,0]: the one voxel the mask selects.
    const brix::Region& r = *brix::getRegion("D");
    EXPECT_EQ(r.scorerManager.NmaskOn, 1u);
    EXPECT_EQ(r.maskedVoxelIndex[0], 3);
  }

  const auto defaultHeader = [&](const std::string& name, const std::string& dims, const std::string& offset) {
    std::string text = "ObjectType = Image\nNDims = 3\nDimSize = " + dims + "\nElementSpacing = 1 1 1\n" +
                       (offset.empty() ? "" : "Offset = " + offset + "\n") +
                       "TransformMatrix = 1 0 0 0 1 0 0 0 1\nElementType = MET_FLOAT\nElementDataFile = LOCAL\n";
    text.append(reinterpret_cast<const char*>(ones.data()), ones.size() * sizeof(float));
    geomtest::writeFile(dir.file(name), text);
  };
  defaultHeader("default.mhd", "4 2 3", "0 0 0");
  testing::internal::CaptureStdout();
  geomtest::importText("region: D ; scoringMask=default.mhd\n");
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(brix::getRegion("D")->scorerManager.NmaskOn, 24u);
  EXPECT_NE(said.find("Warning: the map " + dir.file("default.mhd") + " (scoringMask of region D) states no "
                      "geometry but the one MetaImage writers give"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("the map's header says 4 x 2 x 3 voxels of 0.1 x 0.1 x 0.1 cm, the first centred at (0, 0, 0) "
                      "cm;\nthe region has 4 x 2 x 3 voxels of 1 x 1 x 1 cm"),
            std::string::npos)
      << said;
  // Not a writer's default: an Offset of 1 mm places the map, 1 mm voxels stated without an Offset are
  // 1 mm voxels, and other counts are other voxels.
  for (const char* offset : {"0 0 1", ""}) {
    SCOPED_TRACE(offset);
    defaultHeader("placed.mhd", "4 2 3", offset);
    EXPECT_EXIT(geomtest::importText("region: D ; scoringMask=placed.mhd\n"), ::testing::ExitedWithCode(1),
                "grid mismatch for file: .*placed.mhd");
  }
  defaultHeader("counts.mhd", "2 4 3", "0 0 0");
  EXPECT_EXIT(geomtest::importText("region: D ; scoringMask=counts.mhd\n"), ::testing::ExitedWithCode(1),
              "dimensions mismatch for file: .*counts.mhd");
}

// alphaX and betaX are the tissue's photon LQ coefficients in every voxel: a value that is not finite, 0 in
// one map only or below 0, or beyond its ceiling (100 per Gy, 100 per Gy2) stops the run naming the map, the
// voxel and the value, and how many voxels are unusable. Values at the edges of the range load, and so does
// 0 in both maps (no tissue there).
TEST_F(RegionLoaders, UnusableAlphaBetaValuesStopNamingTheFileVoxelAndValue) {
  const i3d dims{2, 2, 2};
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<float> good(8, 0.1f);
  floatMhd("good.mhd", good, dims);
  geomtest::importText("region: S ; voxels=[2,2,2]\n");
  struct Case {
    std::vector<float> alphaX, betaX;
    std::string words;
  } cases[] = {
      {std::vector<float>(8, nan), good,
       "alphaX map " + dir.file("bad.mhd") +
           " (alphaBetaX of region S) holds "
           "nan in voxel [0,0,0] (and 7 more of its 8 voxels are not usable)"},
      {{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, -0.2f, 0.1f, 0.1f}, good, "holds -0.2 in voxel [1,0,1]:"},
      {{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, inf}, good, "holds inf in voxel [1,1,1]:"},
      {{0.1f, 0.1f, 1e30f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, good, "holds 1e+30 in voxel [0,1,0]:"},
      {good, std::vector<float>(8, 0.0f),
       "betaX map " + dir.file("bad.mhd") + " (alphaBetaX of region S) holds 0 in voxel [0,0,0], where the "
       "alphaX map holds 0.1 (and 7 more"},
      {good, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 101.0f}, "at most 100 per Gy2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const bool alphaBad = c.alphaX != good;
    floatMhd("bad.mhd", alphaBad ? c.alphaX : c.betaX, dims);
    const std::string line = alphaBad ? "region: S ; alphaBetaX=[bad.mhd, good.mhd]\n"
                                      : "region: S ; alphaBetaX=[good.mhd, bad.mhd]\n";
    EXPECT_EXIT(geomtest::importText(line), ::testing::ExitedWithCode(1), ::testing::HasSubstr(c.words));
  }
  floatMhd("edge.mhd", {1e-30f, 100.0f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, dims);
  geomtest::importText("region: S ; alphaBetaX=[edge.mhd, edge.mhd]\n");
  EXPECT_FLOAT_EQ(brix::getRegion("S")->alphaX[1], 100.0f);

  // 0 in both maps is a voxel without tissue model (air in maps made per structure): the maps load.
  floatMhd("ax0.mhd", {0.f, 0.f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.f}, dims);
  floatMhd("bx0.mhd", {0.f, 0.f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.f}, dims);
  geomtest::importText("region: S ; alphaBetaX=[ax0.mhd, bx0.mhd]\n");
  EXPECT_EQ(brix::getRegion("S")->alphaX[7], 0.0f);
  EXPECT_FLOAT_EQ(brix::getRegion("S")->betaX[2], 0.05f);
}

}  // namespace

namespace {

// Writes a map3d grid of one component (or ncomp) of the type named.
template <typename T>
void writeLoaderMap3d(const std::string& path, std::vector<T> values, i3d dims, const char* type,
                      int ncomp = 1) {
  StructMap3d m{};
  const float spacing[3] = {0.5f, 0.5f, 0.5f}, offset[3] = {-0.5f, -0.5f, -0.5f};  // region S's grid
  ASSERT_EQ(attachMap3d(m, dims.x, dims.y, dims.z, ncomp, spacing, offset, getDatatype(type), values.data()),
            0);
  ASSERT_EQ(map3d_write(path.c_str(), m), 0);
}

// The maps a run writes with lOutput_m3d (map3d files, float32, whatever their name) read as alphaX/betaX
// maps and scoring masks, as the MetaImage maps do; a map3d of another grid or of several values per voxel
// is refused naming the file and why.
TEST_F(RegionLoaders, Map3dMapsReadAsAlphaBetaAndScoringMask) {
  const i3d dims{2, 2, 2};
  writeLoaderMap3d(dir.file("ax.m3d"), std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}, dims, "float32");
  writeLoaderMap3d(dir.file("bx.map"), std::vector<double>{.1, .2, .3, .4, .5, .6, .7, .8}, dims, "float64");
  writeLoaderMap3d(dir.file("mask.m3d"), std::vector<uint8_t>{0, 1, 0, 0, 2, 0, 1, 0}, dims, "uint8");
  writeLoaderMap3d(dir.file("wrong.m3d"), std::vector<float>(27, 1.f), i3d{3, 3, 3}, "float32");
  writeLoaderMap3d(dir.file("two.m3d"), std::vector<float>(16, 1.f), dims, "float32", 2);
  geomtest::importText("region: S ; voxels=[2,2,2]\n");
  geomtest::importText("region: S ; alphaBetaX=[ax.m3d, bx.map]; scoringMask=mask.m3d\n");
  const brix::Region& r = *brix::getRegion("S");
  EXPECT_EQ(r.alphaX, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FLOAT_EQ(r.betaX[6], 0.7f);
  EXPECT_EQ(r.scorerManager.NmaskOn, 3u);
  EXPECT_EQ(r.maskedVoxelIndex[2], 6);
  EXPECT_EXIT(geomtest::importText("region: S ; scoringMask=wrong.m3d\n"), ::testing::ExitedWithCode(1),
              "dimensions mismatch for file: .*wrong.m3d \\(map3d: the map has 3 x 3 x 3 voxels, the region "
              "2 x 2 x 2\\)");
  EXPECT_EXIT(geomtest::importText("region: S ; alphaBetaX=[two.m3d, bx.map]\n"),
              ::testing::ExitedWithCode(1),
              "IO error for file: .*two.m3d \\(map3d: it holds 2 value\\(s\\) of float32 per voxel");
}

}  // namespace
