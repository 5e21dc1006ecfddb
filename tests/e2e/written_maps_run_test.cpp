// Whole runs that read back the maps an earlier run wrote, through the keys a user names them with: the CT
// numbers of lWriteCTHU through CTscan, the material indices of lWriteImat (with the bill of materials the
// run writes beside them) through ImatMap, the alphaX/betaX maps of lWriteAlphaBetaX through alphaBetaX, in
// MetaImage and in map3d (lOutput_m3d) alike. The second run has the same seed and the same four threads,
// and what it reads gives it the same geometry and the same materials as the first: its inputs to the
// transport are identical, so its dose is identical to the bit, and so is every map header (the geometry).
// A float map that holds no CT (a value that is no whole 16-bit number) and CT.bin, whose layout no key
// reads, are refused naming the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "formats/map3d.h"

namespace brixtest {
namespace {

class MapReadbackRun : public ProgramRunTest {
 protected:
  // Runs the deck in.inp into the folder out, on four threads.
  RunResult runReadback(const std::string& deck, const std::string& out) {
    write("in.inp", deck);
    return run({"-f", "in.inp", "-o", out, "-noplugin", "-numThreads", "4"});
  }
  // The file of the first run and the same file of the second are the same bytes.
  void expectSameFile(const std::string& file, const std::string& first, const std::string& second) {
    const std::string a = slurp(dir / first / file), b = slurp(dir / second / file);
    EXPECT_FALSE(a.empty()) << first << "/" << file << " is missing";
    EXPECT_TRUE(a == b) << file << " differs between " << first << " and " << second;
  }
  static std::size_t readbackCount(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

std::string readbackReplaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A MetaImage of float32 values in the header file, 5 mm voxels, the grid's corner at the origin.
std::string readbackFloatMhd(int nx, int ny, int nz, const std::vector<float>& values) {
  std::string text =
      "ObjectType = Image\nNDims = 3\nDimSize = " + std::to_string(nx) + " " + std::to_string(ny) + " " +
      std::to_string(nz) +
      "\nElementSpacing = 5 5 5\nOffset = 2.5 2.5 2.5\nElementType = MET_FLOAT\nElementDataFile = "
      "LOCAL\n";
  text.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
  return text;
}

// The small CT: 2 x 2 x 12 voxels of 5 mm, lung, soft tissue and bone along the beam.
constexpr int kReadbackCtVoxels = 2 * 2 * 12;
std::vector<float> readbackCtNumbers() {
  std::vector<float> hu(kReadbackCtVoxels);
  for (int j = 0; j < kReadbackCtVoxels; ++j) {
    const int k = j / 4;
    hu[std::size_t(j)] = k < 3 ? -700.f : k < 6 ? 40.f + float(j % 4) : k < 8 ? 1200.f : 0.f;
  }
  return hu;
}

constexpr const char* kReadbackSmallCtBeam =
    "pb: 1 0 ; particle = proton ; T = 90 ; P = [0.5,0.5,-1] ; N = 1e9\n";

// The built-in head CT: the first run writes its CT numbers and its material indices (and their bill of
// materials) in both formats; the second reads the CT map through CTscan, or the material map through
// ImatMap, with the calibration keys that CTscan = MrHead sets by itself.
TEST_F(MapReadbackRun, HeadCtMapsReadBackAsTheSameCt) {
  const std::string first =
      "nprim = 40\nrandSeedRoot = 20261215\nlOutput_m3d = t\n"
      "region: Phantom ; CTscan = MrHead ; score = [dose] ; lWriteCTHU = t ; lWriteImat = t ; lWriteDensity "
      "= t\n"
      "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
      "from_distance = 50\n"
      "pbmaster: 1 ; particle = proton ; Xsec = gauss ; FWHM = 0.8 ; columns = [P.x, P.y, P.z, T, nprim]\n"
      "pb: 1 1 -1 0 0 120 40\npb: 2 1 1 2 0 120 40\n";
  const RunResult r1 = runReadback(first, "first");
  ASSERT_EQ(r1.status, 0) << r1.out << r1.err;
  const std::string bom = slurp(dir / "first" / "region" / "Phantom.Imat.bom.txt");
  EXPECT_NE(bom.find(" HU-1000\n"), std::string::npos) << bom;  // one word per material, as ImatMap reads it
  const std::string calibration = "lUseInternalHU2Mat = t\nlAllowHUClamping = t\n";
  const struct {
    const char* name;
    std::string key;
  } rows[] = {
      {"CT numbers, MetaImage", "CTscan = first/region/Phantom.CTHU.mhd"},
      {"material indices, map3d",
       "ImatMap = [first/region/Phantom.Imat.m3d, first/region/Phantom.Imat.bom.txt]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dir / "second");
    const RunResult r2 =
        runReadback(calibration + readbackReplaced(first, "CTscan = MrHead", row.key), "second");
    ASSERT_EQ(r2.status, 0) << r2.out << r2.err;
    EXPECT_EQ((r2.out + r2.err).find("Error"), std::string::npos) << r2.out << r2.err;
    expectSameFile("score/Phantom.Dose.mhd", "first", "second");
    expectSameFile("region/Phantom.rho.mhd", "first", "second");
    expectSameFile("region/Phantom.Imat.mhd", "first", "second");
  }
}

// Water with alphaX/betaX maps and an RBE model that takes them: the maps of lWriteAlphaBetaX read back in
// map3d, and the water region comes back from its material-index map; dose and biological dose as before.
TEST_F(MapReadbackRun, WaterMapsReadBackAsTheSameRegion) {
  std::vector<float> alpha(kReadbackCtVoxels), beta(kReadbackCtVoxels, 0.05f);
  for (int j = 0; j < kReadbackCtVoxels; ++j) alpha[std::size_t(j)] = 0.1f + 0.002f * float(j);
  write("ax.mhd", readbackFloatMhd(2, 2, 12, alpha));
  write("bx.mhd", readbackFloatMhd(2, 2, 12, beta));
  const std::string water =
      "L = [1,1,6] ; voxels = [2,2,12] ; material = water ; pivot = [0,0,0] ; O = [0,0,0]";
  const std::string first =
      "nprim = 300\nrandSeedRoot = 77\nlRBE_Carabe = t\nlOutput_m3d = t\n"
      "region: Phantom ; " +
      water +
      " ; score = [dose, LETd] ; alphaBetaX = [ax.mhd, bx.mhd] ; lWriteAlphaBetaX = t ; "
      "lWriteImat = t\n" +
      kReadbackSmallCtBeam;
  const RunResult r1 = runReadback(first, "first");
  ASSERT_EQ(r1.status, 0) << r1.out << r1.err;
  EXPECT_NE(slurp(dir / "first" / "region" / "Phantom.Imat.bom.txt").find("\n2 Water\n"), std::string::npos)
      << "a water region's material index names its material";
  const struct {
    const char* name;
    std::string from, to;
  } rows[] = {
      {"alpha/beta maps, map3d", "alphaBetaX = [ax.mhd, bx.mhd]",
       "alphaBetaX = [first/region/Phantom.AlphaX.m3d, first/region/Phantom.BetaX.m3d]"},
      {"material indices, MetaImage", water,
       "ImatMap = [first/region/Phantom.Imat.mhd, first/region/Phantom.Imat.bom.txt]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dir / "second");
    const RunResult r2 = runReadback(readbackReplaced(first, row.from, row.to), "second");
    ASSERT_EQ(r2.status, 0) << r2.out << r2.err;
    EXPECT_EQ((r2.out + r2.err).find("Error"), std::string::npos) << r2.out << r2.err;
    expectSameFile("score/Phantom.Dose.mhd", "first", "second");
    expectSameFile("score/Phantom.LETd.mhd", "first", "second");
    expectSameFile("RBE/Phantom.DoseBio_Carabe.mhd", "first", "second");
    expectSameFile("region/Phantom.AlphaX.mhd", "first", "second");
  }
}

// Output in map3d only (sparse coding on): the CT map exists as a .m3d file alone, and CTscan reads it back.
TEST_F(MapReadbackRun, CtMapOfMap3dOnlyOutputReadsBack) {
  write("ct.mhd", readbackFloatMhd(2, 2, 12, readbackCtNumbers()));
  const std::string first =
      "nprim = 300\nrandSeedRoot = 5\nlUseInternalHU2Mat = t\n"
      "lOutput_mhd = f\nlOutput_m3d = t\nlMap3d_deflate = t\n"
      "region: Phantom ; CTscan = ct.mhd ; score = [dose] ; lWriteCTHU = t\n" +
      std::string(kReadbackSmallCtBeam);
  const RunResult r1 = runReadback(first, "first");
  ASSERT_EQ(r1.status, 0) << r1.out << r1.err;
  EXPECT_FALSE(fs::exists(dir / "first" / "region" / "Phantom.CTHU.mhd"));
  const RunResult r2 = runReadback(
      readbackReplaced(first, "CTscan = ct.mhd", "CTscan = first/region/Phantom.CTHU.m3d"), "second");
  ASSERT_EQ(r2.status, 0) << r2.out << r2.err;
  EXPECT_EQ((r2.out + r2.err).find("Error"), std::string::npos) << r2.out << r2.err;
  expectSameFile("score/Phantom.Dose.m3d", "first", "second");
  expectSameFile("region/Phantom.CTHU.m3d", "first", "second");
}

// A CT region turned by its block: the MetaImage CT map holds its axes and reads back to the same dose; the
// map3d file holds none (it would read back along the room's axes), and the run says so once, naming the key.
TEST_F(MapReadbackRun, TurnedCtRegionReadsBackFromItsMetaImageMap) {
  write("ct.mhd", readbackFloatMhd(2, 2, 12, readbackCtNumbers()));
  const std::string turned =
      "CTscan = ct.mhd ; O = [0.2,0.3,0.1] ; pivot = [0.5,0.5,0] ; l = [0,1,0] ; u = [-1,0,0]";
  const std::string first =
      "nprim = 300\nrandSeedRoot = 11\nlUseInternalHU2Mat = t\nlOutput_m3d = t\n"
      "region: Phantom ; " +
      turned + " ; score = [dose] ; lWriteCTHU = t\n" + kReadbackSmallCtBeam;
  const RunResult r1 = runReadback(first, "first");
  ASSERT_EQ(r1.status, 0) << r1.out << r1.err;
  EXPECT_EQ(readbackCount(r1.out + r1.err,
                          "Warning: lWriteCTHU of region Phantom: the map3d file "
                          "first/region/Phantom.CTHU.m3d holds no axes"),
            1u)
      << r1.out << r1.err;
  const RunResult r2 =
      runReadback(readbackReplaced(first, turned, "CTscan = first/region/Phantom.CTHU.mhd"), "second");
  ASSERT_EQ(r2.status, 0) << r2.out << r2.err;
  expectSameFile("score/Phantom.Dose.mhd", "first", "second");
}

// A float map whose value is no whole 16-bit number holds no CT (cutting it would give another CT number
// without a word): CTscan refuses it, naming the file, the voxel and the value, before anything is tracked.
// CT.bin, which a run writes with lwriteCTbin (saying once that no key reads it back), is refused by name.
TEST_F(MapReadbackRun, MapsThatHoldNoCtAreRefusedNamingTheFile) {
  std::vector<float> hu = readbackCtNumbers();
  hu[std::size_t(1 + 2 * (0 + 2 * 5))] = 40.5f;  // voxel [1,0,5]
  write("half.mhd", readbackFloatMhd(2, 2, 12, hu));
  hu = readbackCtNumbers();
  hu[std::size_t(2 * 2 * 7)] = 40000.f;  // voxel [0,0,7]
  StructMap3d m;
  const float h[3] = {0.5f, 0.5f, 0.5f}, c[3] = {0.f, 0.f, 0.f};
  ASSERT_EQ(attachMap3d(m, 2, 2, 12, 1, h, c, getDatatype("float32"), hu.data()), 0);
  ASSERT_EQ(map3d_write((dir / "high.m3d").c_str(), m), 0);

  const std::string water =
      "nprim = 20\nlwriteCTbin = t\nlResample = t ; voxelDx = 1 ; voxelDy = 1 ; voxelDz = 1\n"
      "region: Phantom ; L = [1,1,6] ; voxels = [2,2,12] ; material = water ; score = [dose]\n" +
      std::string(kReadbackSmallCtBeam);
  const RunResult ctbin = runReadback(water, "first");
  ASSERT_EQ(ctbin.status, 0) << ctbin.out << ctbin.err;
  EXPECT_EQ(readbackCount(ctbin.out + ctbin.err, "Warning: first/CT.bin (lwriteCTbin) holds"), 1u);
  EXPECT_EQ(
      readbackCount(ctbin.out + ctbin.err, "It is not read back by any key: its layout holds no grid origin"),
      1u)
      << ctbin.out << ctbin.err;

  const struct {
    const char* name;
    std::string ct;
    std::vector<std::string> said;
  } rows[] = {
      {"a fraction", "half.mhd", {"Error in mhd file ./half.mhd", "voxel [1,0,5] holds 40.5: "}},
      {"beyond 16 bits", "high.m3d", {"Error in map3d file ./high.m3d: voxel [0,0,7] holds 40000: "}},
      {"CT.bin", "first/CT.bin", {"Error in map3d file ./first/CT.bin: it is a legacy binary CT"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult r =
        runReadback("nprim = 20\nlUseInternalHU2Mat = t\nregion: Phantom ; CTscan = " + row.ct +
                        " ; score = [dose]\n" + kReadbackSmallCtBeam,
                    "second");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const std::string& s : row.said)
      EXPECT_NE((r.out + r.err).find(s), std::string::npos) << s << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir / "second" / "score" / "Phantom.Dose.mhd"));
  }
}

}  // namespace
}  // namespace brixtest
