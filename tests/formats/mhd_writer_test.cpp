/*
 * Tests the MetaImage writer: the exact header text from mhdHeaderText, that files from write_mhd
 * read back through read_mhd_header and get_mhd_data with the same geometry and bits, how output
 * names get their .mhd ending, masking to NaN, and ending the run when writing fails. makeBox
 * builds an axis-aligned Box3D and writtenRamp a known float series; each test writes into a
 * TempDir and reads the files back. Box positions and sizes are in cm and header values in mm, so
 * ElementSpacing is ten times each box extent divided by its voxel count.
 */
#include "formats/mhd_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <vector>

#include "formats/mhd_reader.h"
#include "support/temp_dir.h"

namespace {

using brixtest::readFile;
using brixtest::TempDir;

// The frame axes are the world axes, so only origin, pivot and extents vary; tests that need a
// rotated frame overwrite frame.l and frame.u afterwards.
brix::Box3D makeBox(brix::vec3dRT O, brix::vec3dRT pivot, brix::vec3dRT L) {
  brix::Box3D b;
  b.frame.O = O;
  b.frame.l = {1, 0, 0};
  b.frame.u = {0, 1, 0};
  b.frame.f = {0, 0, 1};
  b.pivot = pivot;
  b.L = L;
  return b;
}

std::vector<float> writtenRamp(size_t n) {
  std::vector<float> v(n);
  // Values -1, -0.75, -0.5, ... in steps of 0.25 are exact in float, so data read back can be
  // compared for equality.
  for (size_t i = 0; i < n; ++i) v[i] = 0.25f * float(i) - 1.f;
  return v;
}

TEST(MhdWriter, HeaderLinesForAnAxisAlignedBox) {
  const brix::i3d dims{2, 3, 4};
  // Offset is the centre of the first voxel in mm: pivot 0.5 puts O at the box centre, so the
  // minimum corner is (-1, -1.5, -2) cm = (-10, -15, -20) mm, and adding half of the 10 mm spacing
  // gives (-5, -10, -15).
  EXPECT_EQ(brix::mhdHeaderText(dims, makeBox({0, 0, 0}, {0.5f, 0.5f, 0.5f}, {2, 3, 4}), "MET_FLOAT"),
            "ObjectType = Image\nNDims = 3\nDimSize = 2 3 4\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
            "CompressedData = False\nTransformMatrix = 1 0 0 0 1 0 0 0 1\nOffset = -5 -10 -15\n"
            "ElementSpacing = 10 10 10\nElementType = MET_FLOAT\nElementDataFile = LOCAL\n");
  // With pivot 0 the minimum corner is O itself, so the offset is just half a voxel, 5 mm on each
  // axis.
  std::string pivot0 = brix::mhdHeaderText(dims, makeBox({0, 0, 0}, {0, 0, 0}, {2, 3, 4}), "MET_FLOAT");
  EXPECT_NE(pivot0.find("\nOffset = 5 5 5\n"), std::string::npos) << pivot0;
  // General notation with six significant digits, exponent only for small magnitudes.
  std::string multi = brix::mhdHeaderText(dims, makeBox({0, 0, 0}, {0, 0, 0}, {2, 3, 4}), "MET_FLOAT", 3, "Comment = x\n");
  // A channel count of 3 plus extra text adds an AnatomicalOrientation line that the
  // single-channel header above lacks, a channel count after ElementType, and the extra text
  // verbatim just before ElementDataFile.
  EXPECT_NE(multi.find("CompressedData = False\nAnatomicalOrientation = RAI\nTransformMatrix"), std::string::npos);
  EXPECT_NE(multi.find("ElementType = MET_FLOAT\nElementNumberOfChannels = 3\nComment = x\nElementDataFile = LOCAL\n"),
            std::string::npos) << multi;
  // Spacing is 0.15 cm / 3 = 0.5 mm; offset x = 0.00001 + 0.25 = 0.25001, y = 12.34567 + 5 =
  // 17.34567 printed as 17.3457, z = -125 + 5 = -120.
  std::string small = brix::mhdHeaderText({3, 1, 1}, makeBox({0.000001f, 1.234567f, -12.5f}, {0, 0, 0}, {0.15f, 1, 1}), "MET_FLOAT");
  EXPECT_NE(small.find("\nElementSpacing = 0.5 10 10\n"), std::string::npos) << small;
  EXPECT_NE(small.find("\nOffset = 0.25001 17.3457 -120\n"), std::string::npos) << small;
}

TEST(MhdWriter, RoundTripThroughTheReader) {
  TempDir dir;
  const brix::i3d dims{3, 2, 5};
  std::vector<float> values = writtenRamp(30);
  // A NaN in the data checks that values pass through bit for bit; that is why the comparison
  // below uses memcmp, since element equality always fails on NaN.
  values[4] = std::nanf("");
  // A rotated box: image x along world y, image y along world -x.
  brix::Box3D box = makeBox({1, 2, 3}, {0, 0, 0}, {0.3f, 0.4f, 1.f});
  box.frame.l = {0, 1, 0};
  box.frame.u = {-1, 0, 0};
  // The name has no .mhd ending, so the writer appends one, as the path read below shows.
  brix::write_mhd<float>(dir.file("dose"), values.data(), dims, box, nullptr);

  std::string path = dir.file("dose.mhd");
  ASSERT_TRUE(std::filesystem::exists(path));
  std::string bytes = readFile(path);
  brix::tag_mhd_header h;
  ASSERT_EQ(brix::read_mhd_header(path, h), 0);
  // The file is the header text followed directly by 30 four-byte floats, with nothing after them.
  EXPECT_EQ(h.dataOffset + 4 * 30, static_cast<int64_t>(bytes.size()));
  // Even for a rotated box the written header is exactly the text mhdHeaderText returns.
  EXPECT_EQ(bytes.substr(0, h.dataOffset), brix::mhdHeaderText(dims, box, "MET_FLOAT"));
  EXPECT_EQ(h.dims[0], 3);
  EXPECT_EQ(h.dims[1], 2);
  EXPECT_EQ(h.dims[2], 5);
  EXPECT_FLOAT_EQ(h.spacing[0], 1.f);  // 0.3 cm / 3 in mm
  EXPECT_FLOAT_EQ(h.spacing[1], 2.f);
  EXPECT_FLOAT_EQ(h.spacing[2], 2.f);
  // The rotated axes show up as the off-diagonal entries [0][1] = 1 and [1][0] = -1.
  EXPECT_EQ(h.matrix[0][1], 1.f);
  EXPECT_EQ(h.matrix[1][0], -1.f);
  // The corner of the first voxel is the box's minimum corner O (pivot 0), in mm.
  EXPECT_NEAR(h.corner[0], 10.f, 1e-4);
  EXPECT_NEAR(h.corner[1], 20.f, 1e-4);
  EXPECT_NEAR(h.corner[2], 30.f, 1e-4);
  std::vector<float> back;
  ASSERT_EQ(brix::get_mhd_data(h, back), 0);
  ASSERT_EQ(back.size(), values.size());
  EXPECT_EQ(std::memcmp(back.data(), values.data(), 4 * values.size()), 0);
}

TEST(MhdWriter, HeaderWithSeparateRawFileReadsBackLikeTheLocalFile) {
  TempDir dir;
  const brix::i3d dims{4, 3, 2};
  std::vector<float> values = writtenRamp(24);
  brix::Box3D box = makeBox({-1, 2, 0.5f}, {0.5f, 0.5f, 0}, {2, 1.5f, 0.8f});
  brix::write_mhd<float>(dir.file("local.mhd"), values.data(), dims, box, nullptr);
  // The same header pointing at a raw file beside it.
  std::string header = brix::mhdHeaderText(dims, box, "MET_FLOAT");
  // Swapping the five-character LOCAL for a file name makes the reader take the data from that
  // file instead of from after the header.
  header.replace(header.find("LOCAL"), 5, "grid.raw");
  brixtest::writeFile(dir.file("grid.mhd"), header);
  brixtest::writeFile(dir.file("grid.raw"), brixtest::bytesOf(values.data(), values.size()));

  brix::tag_mhd_header a, b;
  ASSERT_EQ(brix::read_mhd_header(dir.file("local.mhd"), a), 0);
  ASSERT_EQ(brix::read_mhd_header(dir.file("grid.mhd"), b), 0);
  // The relative name in the header is resolved against the header's own directory.
  EXPECT_EQ(b.dataFile, dir.file("grid.raw"));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(a.dims[k], b.dims[k]);
    EXPECT_EQ(a.spacing[k], b.spacing[k]);
    EXPECT_EQ(a.offset[k], b.offset[k]);
    // corner is the outer corner of the first voxel and offset its centre; both must agree
    // whichever way the data is stored.
    EXPECT_EQ(a.corner[k], b.corner[k]);
  }
  // Box minimum corner (-2, 1.25, 0.5) cm -> mm; voxel 5 mm along x and y, 4 mm along z.
  EXPECT_FLOAT_EQ(b.corner[0], -20.f);
  EXPECT_FLOAT_EQ(b.corner[1], 12.5f);
  EXPECT_FLOAT_EQ(b.corner[2], 5.f);
  EXPECT_FLOAT_EQ(b.spacing[2], 4.f);
  std::vector<float> fromLocal, fromRaw;
  ASSERT_EQ(brix::get_mhd_data(a, fromLocal), 0);
  ASSERT_EQ(brix::get_mhd_data(b, fromRaw), 0);
  EXPECT_EQ(fromLocal, values);
  EXPECT_EQ(fromRaw, values);
}

TEST(MhdWriter, FileNameEnding) {
  TempDir dir;
  float v = 1.f;
  brix::Box3D box = makeBox({0, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 1});
  brix::write_mhd<float>(dir.file("a.mhd"), &v, {1, 1, 1}, box, nullptr);
  // Only a lowercase .mhd ending is kept; .MHD counts as part of the name and gets .mhd appended.
  brix::write_mhd<float>(dir.file("b.MHD"), &v, {1, 1, 1}, box, nullptr);
  brix::write_mhd<float>(dir.file("c"), &v, {1, 1, 1}, box, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.file("a.mhd")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.mhd.mhd")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("b.MHD.mhd")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("c.mhd")));
  // An existing file is replaced, not appended to.
  brix::write_mhd<float>(dir.file("a.mhd"), &v, {1, 1, 1}, box, nullptr);
  // c.mhd got one write of the same voxel and box, so equal contents show that the second write
  // replaced a.mhd.
  EXPECT_EQ(readFile(dir.file("a.mhd")), readFile(dir.file("c.mhd")));
}

TEST(MhdWriter, MaskWritesNaNOutsideAndLeavesPrintModesAlone) {
  TempDir dir;
  const brix::i3d dims{10, 1, 1};
  std::vector<float> values = writtenRamp(10);
  values[2] = std::nanf("");
  std::vector<uint32_t> mask(10);
  for (uint32_t i = 0; i < 10; ++i) mask[i] = i;
  // 0xFFFFFFFF marks voxel 7 as outside; the other entries leave their values as written,
  // including the NaN already at index 2.
  mask[7] = 0xFFFFFFFFu;

  // Save the print modes of vec3dRT and i3d and put cout into fixed two-digit format, to check
  // that the writer neither changes these nor formats its header with them.
  const int vecMode = brix::vec3dRT::outMode, idxMode = brix::i3d::outMode;
  std::cout << std::fixed << std::setprecision(2);
  brix::write_mhd<float>(dir.file("masked"), values.data(), dims, makeBox({0, 0, 0}, {0, 0, 0}, {1.5f, 1, 1}), mask.data());
  EXPECT_EQ(brix::vec3dRT::outMode, vecMode);
  EXPECT_EQ(brix::i3d::outMode, idxMode);
  EXPECT_TRUE(std::cout.flags() & std::ios::fixed);
  EXPECT_EQ(std::cout.precision(), 2);
  // Restore the cout defaults so later output prints normally.
  std::cout << std::defaultfloat << std::setprecision(6);

  brix::tag_mhd_header h;
  ASSERT_EQ(brix::read_mhd_header(dir.file("masked.mhd"), h), 0);
  // 1.5 cm over 10 voxels gives 1.5 mm.
  EXPECT_EQ(h.spacing[0], 1.5f);  // not printed as 1.50 with the console's fixed format
  std::vector<float> back;
  ASSERT_EQ(brix::get_mhd_data(h, back), 0);
  for (int i = 0; i < 10; ++i) {
    if (i == 7 || i == 2) {
      EXPECT_TRUE(std::isnan(back[i])) << i;
    } else {
      EXPECT_EQ(back[i], values[i]) << i;
    }
  }
  uint32_t bits;
  std::memcpy(&bits, &back[7], 4);
  // The outside voxel is written as the quiet NaN bit pattern 0x7fc00000.
  EXPECT_EQ(bits, 0x7fc00000u);
}

TEST(MhdWriterDeathTest, FileThatCannotBeCreatedEndsTheRun) {
  float v = 1.f;
  brix::Box3D box = makeBox({0, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 1});
  // EXPECT_EXIT runs the call in a child process; the writer ends it with code 1 and a message
  // naming the path with .mhd appended.
  EXPECT_EXIT(brix::write_mhd<float>("/nonexistent/dir/Dose", &v, {1, 1, 1}, box, nullptr),
              testing::ExitedWithCode(1), "/nonexistent/dir/Dose.mhd");
  // A file on a full device: the header fits in the stream buffer, the failure shows when it is flushed.
  TempDir dir;
  // The link keeps the .mhd ending so the writer opens the device under the name it is given; the
  // test needs /dev/full to exist, as on Linux.
  std::filesystem::create_symlink("/dev/full", dir.file("full.mhd"));
  EXPECT_EXIT(brix::write_mhd<float>(dir.file("full.mhd"), &v, {1, 1, 1}, box, nullptr), testing::ExitedWithCode(1),
              "could not write the MetaImage file .*full.mhd");
  // A voxel count of -1 on one axis also ends the run with code 1.
  EXPECT_EXIT(brix::write_mhd<float>(dir.file("neg"), &v, {-1, 1, 1}, box, nullptr), testing::ExitedWithCode(1),
              "voxel counts below 1");
}

}  // namespace
