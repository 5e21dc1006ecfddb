// Whole runs with MetaImage files written the ways other tools write them. The header of a CT, of alphaX/
// betaX maps and of a scoring mask may name the first voxel's centre Offset, Origin or Position and the byte
// order BinaryDataByteOrderMSB or ElementByteOrderMSB (big-endian data read in its order), may give an entry
// twice with the same value written another way (3 and 3.0, other blanks, TRUE and True), may state one
// channel and may end its lines in CR LF: each such file gives the dose of the plain file, to the bit (same
// seed, same four threads). Headers that cannot be right stop the set-up naming the file and why: two names
// of one entry that disagree, several channels per voxel, a voxel count that is not whole, and maps whose
// grid is not the region's (other voxel size, a corner 1 m away, spacing 0 or NaN).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "formats/map3d.h"

namespace brixtest {
namespace {

constexpr int kWritersVoxels = 4 * 4 * 10;  // the phantom's grid: 4 x 4 x 10 voxels of 1 cm

// The plain header of a map on the phantom's grid; the first voxel's centre at (-1.5, -1.5, 0.5) cm.
std::string writersHeader(const std::string& type) {
  return "ObjectType = Image\nNDims = 3\nDimSize = 4 4 10\nBinaryDataByteOrderMSB = False\n"
         "ElementSpacing = 10 10 10\nOffset = -15 -15 5\nElementType = " +
         type + "\nElementDataFile = LOCAL\n";
}

// Replaces the first occurrence of from in text (the test fails when there is none).
std::string writersEdited(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Every line end written as CR LF.
std::string writersCrlf(const std::string& header) {
  std::string out;
  for (char c : header) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The bytes of values, each element in reversed byte order when bigEndian (this machine is little-endian).
template <typename T>
std::string writersBytes(const std::vector<T>& values, bool bigEndian) {
  std::string bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
  if (bigEndian)
    for (std::size_t i = 0; i < values.size(); ++i)
      std::reverse(bytes.begin() + std::ptrdiff_t(i * sizeof(T)), bytes.begin() + std::ptrdiff_t((i + 1) * sizeof(T)));
  return bytes;
}

// CT numbers that make the position matter: lung, soft tissue and bone along the beam, and bone off-axis.
std::vector<int16_t> writersCtNumbers() {
  std::vector<int16_t> hu(kWritersVoxels);
  for (int j = 0; j < kWritersVoxels; ++j) {
    const int i = j % 4, k = j / 16;
    hu[std::size_t(j)] = int16_t(k < 3 ? -700 : k < 6 ? 40 : 1200);
    if (i == 0) hu[std::size_t(j)] = 1500;
  }
  return hu;
}

// alphaX rising along the beam; betaX constant; the scoring mask the voxels with i >= 1.
std::vector<float> writersAlpha() {
  std::vector<float> a(kWritersVoxels);
  for (int j = 0; j < kWritersVoxels; ++j) a[std::size_t(j)] = 0.05f + 0.002f * float(j);
  return a;
}
std::vector<float> writersMask() {
  std::vector<float> m(kWritersVoxels);
  for (int j = 0; j < kWritersVoxels; ++j) m[std::size_t(j)] = j % 4 >= 1 ? 1.f : 0.f;
  return m;
}

// One way a tool writes a header: how the plain header changes, and whether the values are big-endian.
struct WriterStyle {
  const char* name;
  std::string from, to;  // the plain header's text from is written as to
  bool bigEndian = false;
  bool crlf = false;
};

// The header styles every reader takes as the plain one.
std::vector<WriterStyle> writersGoodStyles() {
  return {
      {"Origin", "Offset =", "Origin ="},
      {"Position", "Offset =", "Position ="},
      {"Offset and Origin agreeing, written differently", "Offset = -15 -15 5",
       "Offset = -15 -15 5\nOrigin = -15.0  -1.5e1\t5.000"},
      {"ElementSpacing twice, 10 and 10.0", "ElementSpacing = 10 10 10",
       "ElementSpacing = 10 10 10\nElementSpacing = 10.0 10.0 10.0"},
      {"extra blanks", "ElementSpacing = 10 10 10", "ElementSpacing   =   10 \t10  10   "},
      {"the byte order twice, False and FALSE", "BinaryDataByteOrderMSB = False",
       "BinaryDataByteOrderMSB = False\nElementByteOrderMSB = FALSE"},
      {"ElementByteOrderMSB = True, big-endian values", "BinaryDataByteOrderMSB = False",
       "ElementByteOrderMSB = True", true},
      {"BinaryDataByteOrderMSB = True, big-endian values", "BinaryDataByteOrderMSB = False",
       "BinaryDataByteOrderMSB = True", true},
      {"ElementNumberOfChannels = 1", "ElementDataFile", "ElementNumberOfChannels = 1\nElementDataFile"},
      {"Rotation, the identity", "ElementSpacing", "Rotation = 1 0 0 0 1 0 0 0 1\nElementSpacing"},
      {"CR LF line ends", "", "", false, true},
  };
}

class MetaImageWritersRun : public ProgramRunTest {
 protected:
  // Runs in.inp into out on four threads.
  RunResult runWriters(const std::string& deck) {
    fs::remove_all(dir / "out");
    write("in.inp", deck);
    return run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-numThreads", "4"});
  }
  // The plain file of the element type's values, written in a style.
  template <typename T>
  std::string styled(const WriterStyle& s, const std::string& type, const std::vector<T>& values) {
    std::string header = writersHeader(type);
    if (!s.from.empty()) header = writersEdited(header, s.from, s.to);
    if (s.crlf) header = writersCrlf(header);
    return header + writersBytes(values, s.bigEndian);
  }
};

const std::string kWritersBeam = "pb: 1 0 ; particle = proton ; T = 90 ; Xsec = gauss ; FWHM = 0.8\n";
const std::string kWritersCtDeck = "nprim = 200\nrandSeedRoot = 4242\nlUseInternalHU2Mat = t\n"
                                   "region: Phantom ; CTscan = ct.mhd ; score = [dose]\n" +
                                   kWritersBeam;
const std::string kWritersMapDeck =
    "nprim = 200\nrandSeedRoot = 4242\nlRBE_Carabe = t\n"
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = water ; "
    "score = [dose, LETd] ; alphaBetaX = [ax.mhd, bx.mhd] ; scoringMask = mask.mhd\n" +
    kWritersBeam;

// A CT written as other tools write its header gives the dose of the plain CT.
TEST_F(MetaImageWritersRun, CtHeadersOfOtherWritersGiveThePlainDose) {
  const std::vector<int16_t> hu = writersCtNumbers();
  write("ct.mhd", styled(WriterStyle{"plain", "", ""}, "MET_SHORT", hu));
  const RunResult plain = runWriters(kWritersCtDeck);
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const std::string dose = slurp(dir / "out" / "score" / "Phantom.Dose.mhd");
  ASSERT_FALSE(dose.empty());
  for (const WriterStyle& s : writersGoodStyles()) {
    SCOPED_TRACE(s.name);
    write("ct.mhd", styled(s, "MET_SHORT", hu));
    const RunResult r = runWriters(kWritersCtDeck);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(slurp(dir / "out" / "score" / "Phantom.Dose.mhd") == dose) << "the dose differs from the plain CT's";
  }
}

// alphaX/betaX maps and a scoring mask written as other tools write them give the plain maps' dose and
// biological dose.
TEST_F(MetaImageWritersRun, MapHeadersOfOtherWritersGiveThePlainDoses) {
  const std::vector<float> alpha = writersAlpha(), beta(kWritersVoxels, 0.05f), mask = writersMask();
  const auto writeMaps = [&](const WriterStyle& s) {
    write("ax.mhd", styled(s, "MET_FLOAT", alpha));
    write("bx.mhd", styled(s, "MET_FLOAT", beta));
    write("mask.mhd", styled(s, "MET_FLOAT", mask));
  };
  writeMaps(WriterStyle{"plain", "", ""});
  const RunResult plain = runWriters(kWritersMapDeck);
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const std::string dose = slurp(dir / "out" / "score" / "Phantom.Dose.mhd");
  const std::string bio = slurp(dir / "out" / "RBE" / "Phantom.DoseBio_Carabe.mhd");
  ASSERT_FALSE(dose.empty());
  ASSERT_FALSE(bio.empty());
  for (const WriterStyle& s : writersGoodStyles()) {
    SCOPED_TRACE(s.name);
    writeMaps(s);
    const RunResult r = runWriters(kWritersMapDeck);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(slurp(dir / "out" / "score" / "Phantom.Dose.mhd") == dose) << "the dose differs";
    EXPECT_TRUE(slurp(dir / "out" / "RBE" / "Phantom.DoseBio_Carabe.mhd") == bio) << "the biological dose differs";
  }
}

// Headers that cannot be right stop the set-up naming the file and why, for the CT and for each map; the
// maps' grids must be the region's in voxel counts, voxel size and position.
TEST_F(MetaImageWritersRun, HeadersThatCannotBeRightStopNamingTheFile) {
  const std::vector<int16_t> hu = writersCtNumbers();
  const std::vector<float> alpha = writersAlpha(), beta(kWritersVoxels, 0.05f), mask = writersMask();
  const WriterStyle plain{"plain", "", ""};
  const struct Row {
    const char* file;  // ct.mhd, ax.mhd, bx.mhd or mask.mhd
    WriterStyle style;
    std::vector<std::string> words;
  } rows[] = {
      {"ct.mhd", {"Offset and Origin disagree", "Offset = -15 -15 5", "Offset = -15 -15 5\nOrigin = 985 -15 5"},
       {"Error in mhd file ./ct.mhd", "Offset and Origin are given with different values"}},
      {"ct.mhd", {"three channels", "ElementDataFile", "ElementNumberOfChannels = 3\nElementDataFile"},
       {"Error in mhd file ./ct.mhd", "ElementNumberOfChannels = 3, but a CT holds one CT number per voxel"}},
      {"ct.mhd", {"a count that is not whole", "DimSize = 4 4 10", "DimSize = 4 4 9.99"},
       {"Error in mhd file ./ct.mhd", "DimSize must be 3 positive integers", "4 4 9.99"}},
      {"ct.mhd", {"a byte order that is no word of the two", "BinaryDataByteOrderMSB = False",
                  "ElementByteOrderMSB = Maybe"},
       {"Error in mhd file ./ct.mhd", "ElementByteOrderMSB must be True or False"}},
      {"ax.mhd", {"Offset and Position disagree", "Offset = -15 -15 5", "Position = -15 -15 5\nOffset = 0 0 0"},
       {"./ax.mhd", "Position and Offset are given with different values"}},
      {"bx.mhd", {"three channels", "ElementDataFile", "ElementNumberOfChannels = 3\nElementDataFile"},
       {"./bx.mhd", "ElementNumberOfChannels = 3"}},
      {"mask.mhd", {"a count that is not whole", "DimSize = 4 4 10", "DimSize = 4 4 9.99"},
       {"./mask.mhd", "a voxel count must be a whole number"}},
      {"ax.mhd", {"voxels of 2 cm", "ElementSpacing = 10 10 10", "ElementSpacing = 20 20 20"},
       {"grid mismatch for file: ./ax.mhd", "alphaBetaX of region Phantom", "voxels of 2 x 2 x 2 cm",
        "4 x 4 x 10 voxels of 1 x 1 x 1 cm", "inside its own voxel of the region, within half a voxel"}},
      {"bx.mhd", {"voxels of 0 mm", "ElementSpacing = 10 10 10", "ElementSpacing = 0 0 0"},
       {"grid mismatch for file: ./bx.mhd", "voxels of 0 x 0 x 0 cm"}},
      {"ax.mhd", {"voxels of NaN mm", "ElementSpacing = 10 10 10", "ElementSpacing = nan nan nan"},
       {"./ax.mhd", "value 'nan' of ElementSpacing is not a number"}},
      {"mask.mhd", {"a corner 1 m away", "Offset = -15 -15 5", "Origin = 985 -15 5"},
       {"grid mismatch for file: ./mask.mhd", "scoringMask of region Phantom", "first centred at (98.5, -1.5, 0.5) cm",
        "first centred at (-1.5, -1.5, 0.5) cm"}},
      {"mask.mhd", {"other voxel counts", "DimSize = 4 4 10", "DimSize = 4 10 4"},
       {"dimensions mismatch for file: ./mask.mhd", "4 x 10 x 4 voxels"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + ", " + row.style.name);
    const std::string f = row.file;
    write("ct.mhd", styled(f == "ct.mhd" ? row.style : plain, "MET_SHORT", hu));
    write("ax.mhd", styled(f == "ax.mhd" ? row.style : plain, "MET_FLOAT", alpha));
    write("bx.mhd", styled(f == "bx.mhd" ? row.style : plain, "MET_FLOAT", beta));
    write("mask.mhd", styled(f == "mask.mhd" ? row.style : plain, "MET_FLOAT", mask));
    const RunResult r = runWriters(f == "ct.mhd" ? kWritersCtDeck : kWritersMapDeck);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    for (const std::string& w : row.words) EXPECT_NE(all.find(w), std::string::npos) << w << "\n" << all;
    EXPECT_FALSE(fs::exists(dir / "out" / "score" / "Phantom.Dose.mhd"));
  }
}

// A map3d map carries a grid too: one of another voxel size or corner is refused as a MetaImage map is; one
// of the region's grid loads. A CT region moved by its block (O) takes maps on the grid the CT file gives
// as well as maps on the grid where the block puts it.
TEST_F(MetaImageWritersRun, Map3dGridsAndMovedCtGrids) {
  const std::vector<float> alpha = writersAlpha(), beta(kWritersVoxels, 0.05f);
  const auto writeMap3d = [&](const std::string& name, const std::vector<float>& values, float h, float x0) {
    StructMap3d m{};
    std::vector<float> v = values;
    const float spacing[3] = {h, h, h}, corner[3] = {x0, -2, 0};
    ASSERT_EQ(attachMap3d(m, 4, 4, 10, 1, spacing, corner, getDatatype("float32"), v.data()), 0);
    ASSERT_EQ(map3d_write((dir / name).c_str(), m), 0);
  };
  const std::string deck = writersEdited(kWritersMapDeck, "ax.mhd, bx.mhd] ; scoringMask = mask.mhd",
                                         "ax.m3d, bx.m3d]");
  writeMap3d("bx.m3d", beta, 1.f, -2.f);
  const struct {
    const char* name;
    float h, x0;
    std::string word;  // "" when the map loads
  } rows[] = {
      {"the region's grid", 1.f, -2.f, ""},
      {"voxels of 1.2 cm", 1.2f, -2.f, "grid mismatch for file: ./ax.m3d"},
      {"a corner half a voxel off", 1.f, -1.5f, "grid mismatch for file: ./ax.m3d"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    writeMap3d("ax.m3d", alpha, row.h, row.x0);
    const RunResult r = runWriters(deck);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, row.word.empty() ? 0 : 1) << all;
    if (!row.word.empty()) {
      EXPECT_NE(all.find(row.word), std::string::npos) << all;
    }
  }

  // The CT's corner at (-2, -2, 0) cm; the block moves it 4 cm along x. Maps on either grid load; a map
  // on neither is refused naming both.
  write("ct.mhd", styled(WriterStyle{"plain", "", ""}, "MET_SHORT", writersCtNumbers()));
  const std::string moved = "nprim = 50\nlRBE_Carabe = t\nlUseInternalHU2Mat = t\n"
                            "region: Phantom ; CTscan = ct.mhd ; O = [2,-2,0] ; score = [dose] ; "
                            "alphaBetaX = [ax.mhd, bx.mhd]\n"
                            "pb: 1 0 ; particle = proton ; T = 90 ; P = [4,0,-1]\n";
  const struct {
    const char* name;
    std::string offset;
    bool loads;
  } placed[] = {
      {"the CT file's grid", "Offset = -15 -15 5", true},
      {"the grid where the block puts the CT", "Offset = 25 -15 5", true},
      {"neither", "Offset = 5 -15 5", false},
  };
  write("bx.mhd", writersHeader("MET_FLOAT") + writersBytes(beta, false));
  for (const auto& row : placed) {
    SCOPED_TRACE(row.name);
    write("ax.mhd", writersEdited(writersHeader("MET_FLOAT"), "Offset = -15 -15 5", row.offset) +
                        writersBytes(alpha, false));
    const RunResult r = runWriters(moved);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, row.loads ? 0 : 1) << all;
    if (!row.loads) {
      EXPECT_NE(all.find("grid mismatch for file: ./ax.mhd"), std::string::npos) << all;
      EXPECT_NE(all.find("its CT or material map file places it as"), std::string::npos) << all;
    }
  }
}

// The ROI mask of an override rule is a map on the region's grid too: written with Origin it moves the
// same voxels to aluminium as the plain mask (the same dose); placed 2 cm off, or with 2 cm voxels, it stops
// the set-up naming the directive, the file and both grids.
TEST_F(MetaImageWritersRun, OverrideMasksLieOnTheRegionsGrid) {
  write("ct.mhd", styled(WriterStyle{"plain", "", ""}, "MET_SHORT", writersCtNumbers()));
  std::vector<int16_t> roi(kWritersVoxels, 0);
  for (int j = 4 * 16; j < 6 * 16; ++j) roi[std::size_t(j)] = 1;  // slices 4 and 5
  const std::string deck = kWritersCtDeck + "override: Phantom Al inside roi.mhd\n";
  write("roi.mhd", styled(WriterStyle{"plain", "", ""}, "MET_SHORT", roi));
  const RunResult plain = runWriters(deck);
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const std::string dose = slurp(dir / "out" / "score" / "Phantom.Dose.mhd");
  const struct {
    WriterStyle style;
    std::string word;  // "" when the rule applies
  } rows[] = {
      {{"Origin", "Offset =", "Origin ="}, ""},
      {{"big-endian", "BinaryDataByteOrderMSB = False", "ElementByteOrderMSB = True", true}, ""},
      {{"2 cm off", "Offset = -15 -15 5", "Offset = 5 -15 5"}, "grid mismatch for file: ./roi.mhd"},
      {{"voxels of 2 cm", "ElementSpacing = 10 10 10", "ElementSpacing = 20 20 20"}, "grid mismatch for file: ./roi.mhd"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.style.name);
    write("roi.mhd", styled(row.style, "MET_SHORT", roi));
    const RunResult r = runWriters(deck);
    const std::string all = r.out + r.err;
    if (row.word.empty()) {
      ASSERT_EQ(r.status, 0) << all;
      EXPECT_TRUE(slurp(dir / "out" / "score" / "Phantom.Dose.mhd") == dose) << "the dose differs";
    } else {
      EXPECT_EQ(r.status, 1) << all;
      for (const std::string& w : {std::string("override: Phantom Al inside roi.mhd"), row.word,
                                  std::string("override of region Phantom")})
        EXPECT_NE(all.find(w), std::string::npos) << w << "\n" << all;
    }
  }
}

}  // namespace
}  // namespace brixtest
