// The other result files: the multi-channel and phantom-grid writers, the region property maps, the
// legacy "Dose.mhd" link and the CT grid export.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/colors.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/phantom_ct.h"
#include "core/phantom_grid.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "formats/ct_files.h"
#include "formats/map3d.h"
#include "geometry/navigation_fixtures.h"
#include "materials/material_manager.h"
#include "output/legacy_output_names.h"
#include "output/multichannel_writer.h"
#include "output/region_property_maps.h"
#include "output/run_output.h"
#include "support/metaimage.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using regiontest::BoxSpec;
using regiontest::RegionTableTest;

class ResultFiles : public RegionTableTest {
 protected:
  brixtest::TempDir dir;
  void SetUp() override {
    RegionTableTest::SetUp();
    regManager.regions.reserve(32);  // references to regions stay valid while a test adds more
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    outputDir = dir.str();
    lOutput_mhd = true;
  }
  void TearDown() override {
    lOutput_mhd = true;
    RegionTableTest::TearDown();
  }
  Region& box(const char* id, vec3dRT L, i3d nn) {
    BoxSpec b;
    b.id = id;
    b.L = L;
    b.nn = nn;
    return region(add(b));
  }
  static std::string linkContent(const std::string& path) {
    char buf[4096];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string("(not a link)") : std::string(buf, std::size_t(n));
  }
};

TEST_F(ResultFiles, MultiChannelHeaderAndData) {
  const Region& r = box("R", {10, 10, 10}, {100, 100, 100});
  const float two[2] = {1, 2};
  // The geometry: 10 cm over 100 voxels about the pivot (0.5, 0.5, 0.5) gives 1 mm spacing, first voxel
  // centre at -49.5 mm.
  write_mhd_vectorized<float>(dir.file("big"), two, i3d{1, 1, 2}, r.bbox, 1, "");
  const auto g = brixtest::readMetaImage(dir.file("big.mhd"));
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.spacing[0], 100.0);  // one voxel over 10 cm along x
  const Region& s = box("S", {10, 10, 10}, {100, 100, 100});
  std::vector<float> one(100 * 100 * 100, 0.f);
  write_mhd_vectorized<float>(dir.file("grid.mhd"), one.data(), s.nn, s.bbox, 1, "");
  const auto m = brixtest::readMetaImage(dir.file("grid.mhd"));
  EXPECT_EQ(m.spacing[0], 1.0);
  EXPECT_EQ(m.offset[0], -49.5);

  const float v[6] = {0, 1, 2, 3, 4, 5};
  write_mhd_vectorized<float>(dir.file("two.mhd"), v, i3d{3, 1, 1}, r.bbox, 2, "key = a b\n");
  const std::string text = brixtest::readFile(dir.file("two.mhd"));
  const std::string tail = "ElementType = MET_FLOAT\nElementNumberOfChannels = 2\nkey = a b\nElementDataFile = LOCAL\n";
  const std::size_t at = text.find(tail);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.size() - (at + tail.size()), 24u);  // 3 voxels x 2 channels x 4 bytes
  EXPECT_NE(text.find("CompressedData = False\nAnatomicalOrientation = RAI\nTransformMatrix"), std::string::npos);
  const auto t = brixtest::readMetaImage(dir.file("two.mhd"));
  EXPECT_EQ(t.at(1, 0, 0, 1), 3.0f);
}

TEST_F(ResultFiles, PhantomGridWriter) {
  box("Phantom", {0.2f, 0.1f, 0.1f}, {2, 1, 1});
  const double values[2] = {0.25, 1e300};
  writePhantomGridScorer2map3d_32bit(values, dir.file("a").c_str());
  const auto a = brixtest::readMetaImage(dir.file("a.mhd"));
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.values[0], 0.25f);
  lOutput_mhd = false;
  phantomGridScorer2map3d_32bit(const_cast<double*>(values), dir.file("b").c_str());
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.mhd")));
  writePhantomGridScorer2map3d_32bit(values, dir.file("c.mhd").c_str());  // an explicit .mhd is written
  EXPECT_TRUE(std::filesystem::exists(dir.file("c.mhd")));
}

TEST_F(ResultFiles, RegionPropertyMaps) {
  matManager = MaterialManager();
  matManager.init();
  matManager.buildMatTable();
  Region& w = box("W", {0.2f, 0.2f, 0.1f}, {2, 2, 1});
  w.rho[0] = 1.05f;
  w.Imat[0] = static_cast<int16_t>(matManager.findMat("water"));
  w.lWriteDensity = w.lWriteImat = w.lWriteCTHU = w.lWriteRSP = true;
  Region& ab = box("AB", {0.2f, 0.1f, 0.1f}, {2, 1, 1});
  ab.lWriteAlphaBetaX = true;
  ab.alphaX = {0.1f, 0.2f};
  Region& none = box("N", {0.1f, 0.1f, 0.1f}, {1, 1, 1});
  none.lWriteAlphaBetaX = true;
  ::testing::internal::CaptureStdout();
  writeRegionMaps();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: alpha and beta for photons requested for this region but not defined! --> no output"),
            std::string::npos);
  EXPECT_EQ(brixtest::readMetaImage(dir.file("region/W.rho.mhd")).values, std::vector<float>(4, 1.05f));
  EXPECT_EQ(brixtest::readMetaImage(dir.file("region/W.Imat.mhd")).values[3], float(w.Imat[0]));
  EXPECT_FALSE(std::filesystem::exists(dir.file("region/W.CTHU.mhd")));  // no CT numbers
  // Without CT numbers the material still has its relative stopping power.
  EXPECT_EQ(brixtest::readMetaImage(dir.file("region/W.RSP.mhd")).values,
            std::vector<float>(4, matManager.getMat_RSP(w.Imat[0])));
  EXPECT_EQ(brixtest::readMetaImage(dir.file("region/AB.AlphaX.mhd")).values, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("region/AB.BetaX.mhd")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("region/N.AlphaX.mhd")));

  // With CT numbers; MetaImage output off keeps every map but alphaX/betaX away.
  w.CTHU = {-1000, 0, 40, 1000};
  writeRegionMaps();
  EXPECT_EQ(brixtest::readMetaImage(dir.file("region/W.CTHU.mhd")).values, (std::vector<float>{-1000, 0, 40, 1000}));
  // The material's relative stopping power (its own density), not the voxel density's.
  EXPECT_EQ(brixtest::readMetaImage(dir.file("region/W.RSP.mhd")).values[0], matManager.getMat_RSP(w.Imat[0]));
  std::filesystem::remove_all(dir.file("region"));
  lOutput_mhd = false;
  ab.betaX = {3, 4};
  writeRegionMaps();
  EXPECT_FALSE(std::filesystem::exists(dir.file("region/W.rho.mhd")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("region/AB.AlphaX.mhd")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("region/AB.BetaX.mhd")));
}

TEST_F(ResultFiles, LegacyDoseLinkIsRelativeReplacesAStaleLinkAndNeedsItsTarget) {
  box("phantom", {1, 1, 1}, {1, 1, 1});
  layoutLegacyFiles();  // no dose map yet: no link
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("Dose.mhd")));

  std::filesystem::create_directories(dir.file("score"));
  brixtest::writeFile(dir.file("score/phantom.Dose.mhd"), "new");
  // A link left by an earlier run pointing elsewhere.
  ASSERT_EQ(symlink("score/old.Dose.mhd", dir.file("Dose.mhd").c_str()), 0);
  layoutLegacyFiles();
  EXPECT_EQ(linkContent(dir.file("Dose.mhd")), "score/phantom.Dose.mhd");
  EXPECT_EQ(brixtest::readFile(dir.file("Dose.mhd")), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.file("Dose.raw")));  // the map holds its data (LOCAL)

  // Moving the whole output directory keeps the link valid; shell characters are plain characters.
  const std::string moved = dir.file("moved $(x) 'dir'");
  std::filesystem::rename(dir.str() + "/score", dir.file("score2"));
  std::filesystem::create_directories(moved + "/score");
  brixtest::writeFile(moved + "/score/phantom.Dose.mhd", "m");
  outputDir = moved;
  layoutLegacyFiles();
  EXPECT_EQ(brixtest::readFile(moved + "/Dose.mhd"), "m");

  // A plain file of that name is left alone.
  outputDir = dir.str();
  std::filesystem::remove(dir.file("Dose.mhd"));
  brixtest::writeFile(dir.file("Dose.mhd"), "user file");
  std::filesystem::create_directories(dir.file("score"));
  brixtest::writeFile(dir.file("score/phantom.Dose.mhd"), "new");
  ::testing::internal::CaptureStderr();
  layoutLegacyFiles();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("is not a symbolic link"), std::string::npos);
  EXPECT_EQ(brixtest::readFile(dir.file("Dose.mhd")), "user file");
}

TEST_F(ResultFiles, NoPhantomNoLink) {
  std::filesystem::create_directories(dir.file("score"));
  brixtest::writeFile(dir.file("score/Phantom.Dose.mhd"), "x");
  layoutLegacyFiles();
  EXPECT_FALSE(std::filesystem::exists(dir.file("Dose.mhd")));
}

TEST_F(ResultFiles, CtBinRoundTripThroughItsReaderOnlyWhenGridAndDataAgree) {
  const int saved[3] = {nz[0], nz[1], nz[2]};
  const float savedH[3] = {hs[0], hs[1], hs[2]};
  nz[0] = 2, nz[1] = 3, nz[2] = 4;
  hs[0] = 0.25f, hs[1] = 0.5f, hs[2] = 0.125f;
  // The one-voxel CT the program starts with does not fill a 2 x 3 x 4 grid: nothing is written.
  CTHU.resize(1, 1, 1);
  ::testing::internal::CaptureStderr();
  writeCT_bin();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("does not match"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("CT.bin")));

  CTHU.resize(2, 3, 4);
  for (int i = 0; i < 24; ++i) CTHU.data[i] = static_cast<short>(i * 10 - 100);
  writeCT_bin();
  // The file's layout, byte by byte: i32 version 0 at 0, i32 counts at 4, 8, 12, f32 voxel sizes [cm] at
  // 16, 20, 24, then the 24 HU values from byte 28, x fastest: 28 + 48 bytes, nothing padded.
  const std::string bytes = brixtest::readFile(dir.file("CT.bin"));
  ASSERT_EQ(bytes.size(), 76u);
  auto i32At = [&](std::size_t at) {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto f32At = [&](std::size_t at) {
    float v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(i32At(4), 2);
  EXPECT_EQ(i32At(8), 3);
  EXPECT_EQ(i32At(12), 4);
  EXPECT_EQ(f32At(16), 0.25f);
  EXPECT_EQ(f32At(20), 0.5f);
  EXPECT_EQ(f32At(24), 0.125f);
  for (int i = 0; i < 24; ++i) {
    int16_t hu;
    std::memcpy(&hu, bytes.data() + 28 + 2 * i, 2);
    EXPECT_EQ(hu, i * 10 - 100) << "voxel " << i;
  }

  // Its reader takes it back unchanged.
  CTHU.resize(1, 1, 1);
  nz[0] = nz[1] = nz[2] = 1;
  ASSERT_EQ(readCT_bin_00(dir.file("CT.bin")), 0);
  EXPECT_EQ(nz[1], 3);
  EXPECT_EQ(hs[0], 0.25f);
  EXPECT_EQ(hs[1], 0.5f);
  EXPECT_EQ(hs[2], 0.125f);
  ASSERT_EQ(CTHU.N, 24);
  EXPECT_EQ(CTHU.data[23], 130);

  writeROI_ASCII();  // writes nothing
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.str()), {}), 1);
  for (int a = 0; a < 3; ++a) nz[a] = saved[a], hs[a] = savedH[a];
  CTHU.resize(1, 1, 1);
}

TEST_F(ResultFiles, CtBinThatCannotBeWrittenEndsTheRunNamingThePath) {
  nz[0] = nz[1] = nz[2] = 1;
  CTHU.resize(1, 1, 1);
  outputDir = dir.file("no/such/folder");
  EXPECT_EXIT(writeCT_bin(), ::testing::ExitedWithCode(1), "cannot write the CT grid file .*no/such/folder/CT.bin");
}

// A phantom grid handed over without a file ending is written in the map formats of the run: map3d too, or
// alone when the MetaImage maps are off.
TEST_F(ResultFiles, PhantomGridWriterFollowsTheMapFormatsOfTheRun) {
  box("Phantom", {0.2f, 0.1f, 0.1f}, {2, 1, 1});
  const double values[2] = {0.25, 3};
  lOutput_m3d = true;
  writePhantomGridScorer2map3d_32bit(values, dir.file("both").c_str());
  lOutput_mhd = false;
  writePhantomGridScorer2map3d_32bit(values, dir.file("map3d").c_str());
  lOutput_m3d = false;
  EXPECT_TRUE(std::filesystem::exists(dir.file("both.mhd")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("map3d.mhd")));
  for (const char* name : {"both.m3d", "map3d.m3d"}) {
    StructMap3d m{};
    ASSERT_EQ(map3d_read(dir.file(name).c_str(), m), 0) << name;
    ASSERT_EQ(m.count, 2u);
    EXPECT_EQ(static_cast<const float*>(m.data)[1], 3.0f);
    delete[] static_cast<char*>(m.data);
  }
}

}  // namespace
}  // namespace brix

namespace brix {
namespace {

// The material-index map comes with its bill of materials, one line "index material" per index the map
// holds, in the words ImatMap reads: an HU material's ID without its blanks ("HU -120" as "HU-120"). A name
// that another material answers to first (here a material given the same CT number earlier in the table)
// would read back as that material: the run says so, naming the region, the index and the material.
TEST_F(ResultFiles, MaterialMapComesWithItsBillOfMaterials) {
  matManager = MaterialManager();
  matManager.init();
  matManager.buildMatTable();
  const int water = matManager.findMat("water");
  auto addMaterial = [](const std::string& id, int hu) {
    Material m;
    m.ID = id;
    m.HU = hu;
    matManager.materials.push_back(m);
    return matManager.nmat() - 1;
  };
  const int lung = addMaterial("LungOwn", -700);
  const int hu120 = addMaterial(HU_to_String(-120), -120);
  const int hu700 = addMaterial(HU_to_String(-700), -700);
  ASSERT_EQ(HU_to_String(-120), "HU -120");
  Region& m = box("M", {0.2f, 0.2f, 0.2f}, {2, 2, 2});
  releaseRegionArray(m.Imat);
  m.Imat = newRegionArray<int16_t>(8);
  m.isHomogeneous = 0;
  const int16_t indices[8] = {int16_t(water), int16_t(hu120), int16_t(water), int16_t(hu120),
                              int16_t(lung),  int16_t(water), int16_t(water), int16_t(water)};
  std::copy(indices, indices + 8, m.Imat);
  m.lWriteImat = true;
  ::testing::internal::CaptureStderr();
  writeRegionMaps();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Warning"), std::string::npos);
  const std::string bom = brixtest::readFile(dir.file("region/M.Imat.bom.txt"));
  const std::string lines = "\n" + std::to_string(water) + " Water\n" + std::to_string(lung) + " LungOwn\n" +
                            std::to_string(hu120) + " HU-120\n";
  EXPECT_NE(bom.find(lines), std::string::npos) << bom;
  EXPECT_EQ(bom.rfind(lines), bom.size() - lines.size()) << "one line per index the map holds:\n" << bom;
  EXPECT_EQ(bom.find("\n#"), bom.find("\n# Read back with  ImatMap = [M.Imat.mhd, M.Imat.bom.txt]")) << bom;

  m.Imat[7] = int16_t(hu700);  // "HU-700" names LungOwn first, which holds HU -700 too
  ::testing::internal::CaptureStderr();
  writeRegionMaps();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Warning: lWriteImat of region M: the bill of materials " +
                     dir.file("region/M.Imat.bom.txt") + " names material indices " + std::to_string(hu700) +
                     " (HU -700) by names that another "
                     "material of this run answers to first"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace brix
