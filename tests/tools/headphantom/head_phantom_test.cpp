// Tests of the synthetic head phantom generator: reproducibility, MetaImage header, anatomy.
#include "head_phantom.h"

#include <gtest/gtest.h>

#include "formats/ct_files.h"
#include "formats/mhd_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace brix {
namespace {

// CRC-32 of the complete MrHead.mhd. The generator is pure IEEE arithmetic, so this is the same on every
// platform; a deliberate change of the anatomy must update it (and say so in the commit).
constexpr uint32_t kMrHeadCrc32 = 0xce5fca24u;

class HeadPhantomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    volume_ = new std::vector<int16_t>(makeHeadPhantomVolume(HeadPhantomGrid{}));
    file_ = new std::string(encodeHeadPhantomFile(HeadPhantomGrid{}, *volume_));
  }
  static void TearDownTestSuite() {
    delete file_;
    delete volume_;
  }
  // CT number of the voxel whose centre is nearest to (x, y, z) [mm].
  static int voxelAt(double x, double y, double z) {
    const HeadPhantomGrid g;
    const int i = int(std::lround((x - g.offset[0]) / g.spacing));
    const int j = int(std::lround((y - g.offset[1]) / g.spacing));
    const int k = int(std::lround((z - g.offset[2]) / g.spacing));
    return (*volume_)[size_t(i) + size_t(g.nx) * (size_t(j) + size_t(g.ny) * size_t(k))];
  }
  static std::string* file_;
  static std::vector<int16_t>* volume_;
};
std::string* HeadPhantomTest::file_ = nullptr;
std::vector<int16_t>* HeadPhantomTest::volume_ = nullptr;

TEST_F(HeadPhantomTest, RegeneratesTheSameBytesAsCommittedAndBuilt) {
  EXPECT_EQ(headPhantomCrc32(*file_), kMrHeadCrc32);
  std::ifstream in(BRIX_TEST_MRHEAD_FILE, std::ios::binary);
  ASSERT_TRUE(in) << "build did not make " << BRIX_TEST_MRHEAD_FILE;
  const std::string built((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(built.size(), file_->size());
  EXPECT_TRUE(built == *file_) << "the built MrHead.mhd differs from a fresh one";
}

TEST(HeadPhantomCrc, MatchesTheStandardCheckValue) {
  // The CRC-32 check value of "123456789" (zlib, PNG, IEEE 802.3).
  EXPECT_EQ(headPhantomCrc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(headPhantomCrc32(""), 0u);
}

// The header must satisfy both MetaImage readers of the engine: the general token reader and the CT
// reader that looks keys up line by line, case-sensitively, and reads LOCAL data to the end of the file.
TEST_F(HeadPhantomTest, HeaderFollowsTheMetaImageRules) {
  const std::string local = "ElementDataFile = LOCAL\n";
  const size_t end = file_->find(local);
  ASSERT_NE(end, std::string::npos);
  const std::string header = file_->substr(0, end + local.size());
  EXPECT_EQ(header, headPhantomHeader(HeadPhantomGrid{}));
  EXPECT_EQ(header.find('\0'), std::string::npos);
  EXPECT_EQ(header.find('\r'), std::string::npos);

  // The first "ElementDataFile" in any letter case is the last header line.
  std::string lower = *file_;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  EXPECT_EQ(lower.find("elementdatafile"), end);

  std::map<std::string, std::vector<std::string>> entries;
  std::istringstream lines(header);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_LT(line.size(), 4096u);
    std::istringstream tokens(line);
    std::string key, eq, value;
    tokens >> key >> eq;
    EXPECT_EQ(eq, "=") << line;  // key, "=" and values separated by blanks
    EXPECT_EQ(entries.count(key), 0u) << "repeated key " << key;
    while (tokens >> value) entries[key].push_back(value);
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(entries["ObjectType"], V{"Image"});
  EXPECT_EQ(entries["NDims"], V{"3"});
  EXPECT_EQ(entries["BinaryData"], V{"True"});
  EXPECT_EQ(entries["BinaryDataByteOrderMSB"], V{"False"});
  EXPECT_EQ(entries["CompressedData"], V{"False"});
  EXPECT_EQ(entries["ElementType"], V{"MET_SHORT"});
  EXPECT_EQ(entries["ElementDataFile"], V{"LOCAL"});
  EXPECT_EQ(entries["TransformMatrix"], (V{"1", "0", "0", "0", "1", "0", "0", "0", "1"}));
  ASSERT_EQ(entries["DimSize"].size(), 3u);
  ASSERT_EQ(entries["ElementSpacing"].size(), 3u);
  ASSERT_EQ(entries["Offset"].size(), 3u);

  long long n = 1;
  for (int a = 0; a < 3; ++a) {
    const long dim = std::stol(entries["DimSize"][a]);
    const double h = std::stod(entries["ElementSpacing"][a]);
    const double offset = std::stod(entries["Offset"][a]);
    EXPECT_GT(dim, 0);
    EXPECT_NEAR(h, 2.0, 1e-12);  // about 2 mm voxels
    // The offset is the centre of the first voxel: the volume is centred on the room origin.
    EXPECT_NEAR(offset - 0.5 * h + 0.5 * dim * h, 0.0, 1e-9) << "axis " << a;
    n *= dim;
  }
  // LOCAL data run from just after the header line to the end of the file, 2 bytes per voxel.
  EXPECT_EQ(static_cast<long long>(file_->size() - header.size()), 2 * n);
  EXPECT_EQ(static_cast<long long>(volume_->size()), n);
}

TEST_F(HeadPhantomTest, EngineMetaImageReaderReadsTheBuiltFile) {
  tag_mhd_header h;
  ASSERT_EQ(read_mhd_header(BRIX_TEST_MRHEAD_FILE, h), 0);
  const HeadPhantomGrid g;
  EXPECT_EQ(h.dims[0], g.nx);
  EXPECT_EQ(h.dims[1], g.ny);
  EXPECT_EQ(h.dims[2], g.nz);
  EXPECT_EQ(h.elementType, "MET_SHORT");
  EXPECT_EQ(h.dataOffset, static_cast<int64_t>(headPhantomHeader(g).size()));
  for (int a = 0; a < 3; ++a) {
    EXPECT_FLOAT_EQ(h.spacing[a], 2.0f);
    EXPECT_FLOAT_EQ(h.offset[a], float(g.offset[a]));
    for (int b = 0; b < 3; ++b) EXPECT_FLOAT_EQ(h.matrix[a][b], a == b ? 1.0f : 0.0f);
  }
  // The outer corner of the first voxel: the box [-100,100] x [-120,120] x [-120,120] mm.
  EXPECT_FLOAT_EQ(h.corner[0], -100.0f);
  EXPECT_FLOAT_EQ(h.corner[1], -120.0f);
  EXPECT_FLOAT_EQ(h.corner[2], -120.0f);
  std::vector<short> values;
  ASSERT_EQ(get_mhd_data<short>(h, values), 0);
  ASSERT_EQ(values.size(), volume_->size());
  EXPECT_TRUE(std::equal(values.begin(), values.end(), volume_->begin()));
}

TEST_F(HeadPhantomTest, EngineCTReaderPlacesTheHeadOnTheRoomOrigin) {
  i3d dims{0, 0, 0};
  Box3D box{};
  short* data = nullptr;
  ASSERT_FALSE(readCT_mhd(BRIX_TEST_MRHEAD_FILE, dims, box, &data));
  const HeadPhantomGrid g;
  EXPECT_EQ(dims.x, g.nx);
  EXPECT_EQ(dims.y, g.ny);
  EXPECT_EQ(dims.z, g.nz);
  // Corner of the first voxel and extent in cm: a 20 x 24 x 24 cm box centred on the origin.
  EXPECT_FLOAT_EQ(box.frame.O.x, -10.0f);
  EXPECT_FLOAT_EQ(box.frame.O.y, -12.0f);
  EXPECT_FLOAT_EQ(box.frame.O.z, -12.0f);
  EXPECT_FLOAT_EQ(box.L.x, 20.0f);
  EXPECT_FLOAT_EQ(box.L.y, 24.0f);
  EXPECT_FLOAT_EQ(box.L.z, 24.0f);
  EXPECT_FLOAT_EQ(box.frame.l.x, 1.0f);
  EXPECT_FLOAT_EQ(box.frame.u.y, 1.0f);
  EXPECT_FLOAT_EQ(box.frame.f.z, 1.0f);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(std::equal(volume_->begin(), volume_->end(), data));
  delete[] data;
}

TEST_F(HeadPhantomTest, DataAreTheVolumeInLittleEndianOrder) {
  const size_t head = headPhantomHeader(HeadPhantomGrid{}).size();
  for (size_t i : {size_t(0), volume_->size() / 2 + 17, volume_->size() - 1}) {
    const auto lo = uint16_t(uint8_t((*file_)[head + 2 * i]));
    const auto hi = uint16_t(uint8_t((*file_)[head + 2 * i + 1]));
    EXPECT_EQ(int16_t(uint16_t(lo | (hi << 8))), (*volume_)[i]) << "voxel " << i;
  }
}

TEST_F(HeadPhantomTest, IsMirrorSymmetricLeftToRight) {
  const HeadPhantomGrid g;
  size_t asymmetric = 0;
  for (int k = 0; k < g.nz; ++k)
    for (int j = 0; j < g.ny; ++j)
      for (int i = 0; i < g.nx / 2; ++i) {
        const size_t row = size_t(g.nx) * (size_t(j) + size_t(g.ny) * size_t(k));
        asymmetric += (*volume_)[row + size_t(i)] != (*volume_)[row + size_t(g.nx - 1 - i)];
      }
  EXPECT_EQ(asymmetric, 0u);
}

// Tissues at points well inside each structure (no partial volume there): CT numbers of head CT.
TEST_F(HeadPhantomTest, TissuesSitAtPlausibleCTNumbers) {
  struct Case {
    const char* tissue;
    double x, y, z;  // [mm], x right, y posterior, z inferior
    int lo, hi;      // accepted CT numbers [HU]
  };
  const Case cases[] = {
      {"air outside", -95, -115, -115, -1000, -1000},
      {"white matter", 30, 20, -50, 20, 30},
      {"lateral ventricle (CSF)", 12, 0, -38, 0, 15},
      {"lateral ventricle, other side", -12, 0, -38, 0, 15},
      {"frontal sinus (air)", 0, -79, -26, -1000, -900},
      {"maxillary sinus (air)", 28, -44, 26, -1000, -900},
      {"airway (air)", 0, 8, 80, -1000, -900},
      {"vitreous body of the eye", 32, -68, 2, 0, 20},
      {"neck muscle", 30, 0, 100, 40, 60},
      {"vertebral body", 0, 26, 45, 200, 800},
      {"intervertebral disc", 0, 26, 35, 60, 120},
      {"petrous bone", 34, 14, 8, 1500, 2100},
      {"spinal cord", 0, 44, 90, 30, 40},
  };
  for (const Case& c : cases) {
    const int hu = voxelAt(c.x, c.y, c.z);
    EXPECT_GE(hu, c.lo) << c.tissue;
    EXPECT_LE(hu, c.hi) << c.tissue;
  }
}

TEST_F(HeadPhantomTest, VertexShowsScalpThenSkullThenBrain) {
  // Walk down the midline column through the vertex: air, a few mm of scalp, a skull of 5 to 10 mm with
  // a cortical peak above 1000 HU, then CSF and brain.
  const HeadPhantomGrid g;
  std::vector<int> column;
  for (int k = 0; k < g.nz; ++k) column.push_back(voxelAt(-1, 5, g.offset[2] + k * g.spacing));
  const auto first = std::find_if(column.begin(), column.end(), [](int v) { return v > -500; });
  ASSERT_NE(first, column.end());
  const int top = int(first - column.begin());
  EXPECT_GT(top, 3) << "air above the vertex";
  int bone = 0, peak = -1000;
  for (int k = top; k < top + 10; ++k) {
    bone += column[size_t(k)] > 300;
    peak = std::max(peak, column[size_t(k)]);
  }
  EXPECT_GE(bone, 3);
  EXPECT_LE(bone, 6);
  EXPECT_GT(peak, 1000);
  for (int k = top + 10; k < top + 20; ++k) EXPECT_LT(std::abs(column[size_t(k)] - 30), 25) << "brain at k=" << k;
}

TEST_F(HeadPhantomTest, CoversAirToToothEnamel) {
  // Every tissue group of the HU calibration that a head holds is present: air, adipose, soft tissue,
  // cancellous and cortical bone, and teeth above +2000 HU.
  int lo = 0, hi = 0;
  size_t adipose = 0, soft = 0, cancellous = 0, cortical = 0;
  for (int16_t v : *volume_) {
    lo = std::min<int>(lo, v);
    hi = std::max<int>(hi, v);
    adipose += v >= -120 && v <= -60;
    soft += v >= 0 && v <= 60;
    cancellous += v >= 300 && v <= 900;
    cortical += v >= 1000 && v <= 2000;
  }
  EXPECT_EQ(lo, -1000);
  EXPECT_GT(hi, 2000);
  EXPECT_LT(hi, 3000);
  // Voxel counts (8 mm^3 each): fat several cm^3, soft tissue and brain over a litre, bone tens of cm^3.
  EXPECT_GT(adipose * 8, 20000u);
  EXPECT_GT(soft * 8, 1000000u);
  EXPECT_GT(cancellous * 8, 30000u);
  EXPECT_GT(cortical * 8, 100000u);
}

TEST(HeadPhantomWrite, ReportsAnUnwritablePath) {
  const std::string path = std::string(BRIX_TEST_BINARY_DIR) + "/no-such-dir/MrHead.mhd";
  const std::string error = writeHeadPhantom(path, HeadPhantomGrid{});
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

}  // namespace
}  // namespace brix
