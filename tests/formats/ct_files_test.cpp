/*
 * Tests the CT file readers: readCT_mhd for MetaImage headers with LOCAL or separate raw data,
 * readCT_bin_20 and readCT_bin_10 for map3d grids (int16 and float32, dense and sparse), and
 * readCT_bin_00 for the legacy binary CT. Each test writes its files into a TempDir, calls a
 * reader with stderr or stdout captured, and checks the grid counts, the box (MetaImage mm turned
 * into cm), the values, and, on refusal, an error that names the file while the output arguments
 * stay unchanged. readCT_bin_10 and readCT_bin_00 fill globals (nz, hs, xmin, CTHU) that the tests
 * read straight after the call. A failed legacy read leaves the last good grid in those globals.
 */
#include "formats/ct_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/phantom_ct.h"
#include "core/phantom_grid.h"
#include "core/verbosity.h"
#include "formats/map3d.h"
#include "formats/mhd_writer.h"
#include "support/temp_dir.h"

namespace {

using brixtest::bytesOf;
using brixtest::TempDir;
using brixtest::writeFile;

// The ramp gives distinct values (-1000, -993, …), so a reader that misorders voxels or swaps axes
// produces a mismatch.
std::vector<short> huRamp(size_t n) {
  std::vector<short> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<short>(-1000 + 7 * int(i));
  return v;
}

// Runs the MetaImage CT reader; returns its result and what it printed on the error stream.
struct MhdRead {
  bool failed;
  std::string err;
  brix::i3d dims{0, 0, 0};
  brix::Box3D box{};
  // Owned by the struct and released with delete[]. A test that points it at a stack value must
  // set it back to nullptr before the destructor runs.
  short* data = nullptr;
  ~MhdRead() { delete[] data; }
};

// failed is true when the reader refuses the file; success tests assert it is false.
void readMhd(const std::string& path, MhdRead& r) {
  testing::internal::CaptureStderr();
  r.failed = brix::readCT_mhd(path, r.dims, r.box, &r.data);
  r.err = testing::internal::GetCapturedStderr();
}

// A 4 x 3 x 2 grid with spacing 2 1 4 mm and offset 10 -20 5. It has no ElementDataFile line, so
// each test appends its own.
const std::string kCtHeader =
    "ObjectType = Image\nNDims = 3\nDimSize = 4 3 2\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
    "CompressedData = False\nTransformMatrix = 1 0 0 0 1 0 0 0 1\nOffset = 10 -20 5\nElementSpacing = 2 1 4\n"
    "AnatomicalOrientation = RAI\nElementType = MET_SHORT\n";

// The match is case-sensitive, a bare extension with nothing before it is refused, and a null name
// is refused.
TEST(CtFiles, CheckFileExtension) {
  EXPECT_TRUE(brix::checkFileExtension("ct.mhd", ".mhd"));
  EXPECT_FALSE(brix::checkFileExtension("ct.MHD", ".mhd"));
  EXPECT_FALSE(brix::checkFileExtension(".mhd", ".mhd"));
  EXPECT_FALSE(brix::checkFileExtension("mhd", ".mhd"));
  EXPECT_TRUE(brix::checkFileExtension("dir/x.mha", ".mha"));
  EXPECT_FALSE(brix::checkFileExtension(nullptr, ".mha"));
}

TEST(CtFiles, MhdWithRawFileAndWithLocalData) {
  TempDir dir;
  std::vector<short> hu = huRamp(24);
  // ct.mhd points at a separate ct.raw, while ct.mha carries the same 48 bytes after its header.
  writeFile(dir.file("ct.mhd"), kCtHeader + "ElementDataFile = ct.raw\n");
  writeFile(dir.file("ct.raw"), bytesOf(hu.data(), hu.size()));
  writeFile(dir.file("ct.mha"), kCtHeader + "ElementDataFile = LOCAL\n" + bytesOf(hu.data(), hu.size()));
  for (const char* name : {"ct.mhd", "ct.mha"}) {
    MhdRead r;
    r.data = new short[1];  // an earlier array in the slot is released
    readMhd(dir.file(name), r);
    ASSERT_FALSE(r.failed) << name << ": " << r.err;
    EXPECT_EQ(r.dims.x, 4);
    EXPECT_EQ(r.dims.y, 3);
    EXPECT_EQ(r.dims.z, 2);
    EXPECT_EQ(std::vector<short>(r.data, r.data + 24), hu) << name;
    // L = n*h in cm; O = offset - h/2 along each axis, in cm.
    EXPECT_FLOAT_EQ(r.box.L.x, 0.8f);
    EXPECT_FLOAT_EQ(r.box.L.y, 0.3f);
    EXPECT_FLOAT_EQ(r.box.L.z, 0.8f);
    // Worked: L.x = 4 voxels x 2 mm = 0.8 cm; O.x = (10 - 2/2) mm = 0.9 cm; O.y = (-20 - 1/2) mm =
    // -2.05 cm; O.z = (5 - 4/2) mm = 0.3 cm.
    EXPECT_FLOAT_EQ(r.box.frame.O.x, 0.9f);
    EXPECT_FLOAT_EQ(r.box.frame.O.y, -2.05f);
    EXPECT_FLOAT_EQ(r.box.frame.O.z, 0.3f);
    // The identity TransformMatrix leaves the third axis along z.
    EXPECT_EQ(r.box.frame.f.z, 1.f);
  }
}

TEST(CtFiles, MhdGeometryCases) {
  TempDir dir;
  std::vector<short> hu(2);
  // Four bytes, exactly the two shorts of the 2 x 1 x 1 grid that every case below declares.
  writeFile(dir.file("d.raw"), bytesOf(hu.data(), 2));
  auto read = [&](const std::string& header, MhdRead& r) {
    writeFile(dir.file("g.mhd"), header);
    readMhd(dir.file("g.mhd"), r);
  };
  // The values Image and MET_SHORT are written in lower case here and still accepted.
  const std::string base = "ObjectType = image\nNDims = 3\nDimSize = 2 1 1\nElementType = met_short\n";
  {
    MhdRead r;  // the example grid: offset 0 gives a corner half a voxel back
    // The raw file holds 2 bytes x 100 x 100 x 50 voxels, exactly the size declared.
    writeFile(dir.file("big.raw"), std::string(2 * 100 * 100 * 50, '\0'));
    read("ObjectType = Image\nNDims = 3\nDimSize = 100 100 50\nElementSpacing = 0.5 0.5 2\nOffset = 0 0 0\n"
         "ElementType = MET_SHORT\nElementDataFile = big.raw\n", r);
    ASSERT_FALSE(r.failed) << r.err;
    // Corner = -h/2: -0.5/2 mm = -0.025 cm in x and y, -2/2 mm = -0.1 cm in z. L.x = 100 x 0.5 mm
    // = 5 cm and L.z = 50 x 2 mm = 10 cm.
    EXPECT_FLOAT_EQ(r.box.frame.O.x, -0.025f);
    EXPECT_FLOAT_EQ(r.box.frame.O.y, -0.025f);
    EXPECT_FLOAT_EQ(r.box.frame.O.z, -0.1f);
    EXPECT_FLOAT_EQ(r.box.L.x, 5.f);
    EXPECT_FLOAT_EQ(r.box.L.z, 10.f);
  }
  {
    MhdRead r;  // without Offset the corner is the origin; lower-case key elementspacing is not found
    // Since elementspacing is not matched, the 5 mm of ElementSize sets the spacing.
    read(base + "elementspacing = 3 3 3\nElementSize = 5 5 5\nElementDataFile = d.raw\n", r);
    ASSERT_FALSE(r.failed) << r.err;
    EXPECT_EQ(r.box.frame.O.x, 0.f);
    EXPECT_FLOAT_EQ(r.box.L.x, 1.f);  // 2 voxels of 5 mm
  }
  {
    MhdRead r;  // a rotated frame shifts the corner along the rotated axes
    read(base + "TransformMatrix = 0 1 0 -1 0 0 0 0 1\nOffset = 0 0 0\nElementSpacing = 2 4 6\nElementDataFile = d.raw\n", r);
    ASSERT_FALSE(r.failed) << r.err;
    // The matrix is read three numbers per axis: l = (0,1,0), then u = (-1,0,0).
    EXPECT_EQ(r.box.frame.l.y, 1.f);
    EXPECT_EQ(r.box.frame.u.x, -1.f);
    EXPECT_FLOAT_EQ(r.box.frame.O.x, 0.2f);   // -(2*0 + 4*(-1) + 0)/2 mm
    EXPECT_FLOAT_EQ(r.box.frame.O.y, -0.1f);  // -(2*1)/2 mm
    // -(6 mm / 2) along f = (0,0,1) gives -0.3 cm.
    EXPECT_FLOAT_EQ(r.box.frame.O.z, -0.3f);
  }
}

// The ways MetaImage writers give one header: the first voxel's centre as Offset, Origin or Position, the
// axes as TransformMatrix, Rotation or Orientation, the byte order under either name (big-endian values
// read in their order, int16 and float32 alike), an entry repeated with its value written another way, one
// channel, CR LF line ends. Each reads as the plain header: the same grid and the same CT numbers.
TEST(CtFiles, MhdHeadersOfOtherWritersReadAsThePlainOne) {
  TempDir dir;
  const std::vector<short> hu = huRamp(24);
  std::vector<float> huFloat(hu.begin(), hu.end());
  // Reverses the bytes of each element of the given size in place, flipping the byte order of the
  // values written by bytesOf.
  const auto bigEndian = [](std::string bytes, size_t size) {
    for (size_t i = 0; i + size <= bytes.size(); i += size) std::reverse(bytes.begin() + i, bytes.begin() + i + size);
    return bytes;
  };
  const std::string shorts = bytesOf(hu.data(), hu.size()), floats = bytesOf(huFloat.data(), huFloat.size());
  // The header read with its plain keys; every case must give exactly this grid.
  MhdRead plain;
  writeFile(dir.file("plain.mhd"), kCtHeader + "ElementDataFile = LOCAL\n" + shorts);
  readMhd(dir.file("plain.mhd"), plain);
  ASSERT_FALSE(plain.failed) << plain.err;
  // Replaces the first occurrence only. A missing pattern is reported, so a mistyped case cannot
  // pass silently as the unedited header.
  const auto edited = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const auto crlf = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const std::string msb = "BinaryDataByteOrderMSB = False";
  // Repeated entries are written differently (10.0 and -2e1 for 10 and -20, 2.0 for a count, TRUE
  // for True), so the reader has to compare them as values, not as text, to accept them.
  const struct {
    const char* name;
    std::string header;
    std::string data;
  } cases[] = {
      {"Origin", edited(kCtHeader, "Offset", "Origin"), shorts},
      {"Position", edited(kCtHeader, "Offset", "Position"), shorts},
      {"Offset and Origin agreeing", edited(kCtHeader, "Offset = 10 -20 5", "Origin = 10.0 -2e1 5\nOffset = 10 -20 5"), shorts},
      {"Rotation", edited(kCtHeader, "TransformMatrix", "Rotation"), shorts},
      {"Orientation and TransformMatrix agreeing",
       edited(kCtHeader, "TransformMatrix", "Orientation = 1.0 0 0 0 1 0 0 0 1.0\nTransformMatrix"), shorts},
      {"ElementSpacing twice, 2 and 2.0", edited(kCtHeader, "ElementSpacing = 2 1 4", "ElementSpacing = 2 1 4\nElementSpacing = 2.0 1.0 4.0"), shorts},
      {"DimSize with blanks and tabs, twice", edited(kCtHeader, "DimSize = 4 3 2", "DimSize =  4\t3   2 \nDimSize = 4 3 2.0"), shorts},
      {"BinaryData twice, True and TRUE", edited(kCtHeader, "BinaryData = True", "BinaryData = True\nBinaryData = TRUE"), shorts},
      {"ElementByteOrderMSB = True", edited(kCtHeader, msb, "ElementByteOrderMSB = True"), bigEndian(shorts, 2)},
      {"BinaryDataByteOrderMSB = true", edited(kCtHeader, msb, "BinaryDataByteOrderMSB = true"), bigEndian(shorts, 2)},
      {"big-endian float32", edited(edited(kCtHeader, msb, "ElementByteOrderMSB = True"), "MET_SHORT", "MET_FLOAT"),
       bigEndian(floats, 4)},
      {"ElementNumberOfChannels = 1", kCtHeader + "ElementNumberOfChannels = 1\n", shorts},
      {"CR LF", crlf(kCtHeader), shorts},
      {"byte-order mark", "\xEF\xBB\xBF" + kCtHeader, shorts},  // ObjectType on the first line
      {"byte-order mark and CR LF", "\xEF\xBB\xBF" + crlf(kCtHeader), shorts},
      // The map reader reads header lines the same way (formats/mhd_header_lines.h).
      {"key=value without blanks, big-endian",
       edited(edited(edited(kCtHeader, "ElementSpacing = 2 1 4", "ElementSpacing=2 1 4"), "Offset = ", "Offset="), msb,
              "ElementByteOrderMSB=True"),
       bigEndian(shorts, 2)},
      {"ElementSize for the spacing", edited(kCtHeader, "ElementSpacing = 2 1 4", "ElementSize = 2 1 4"), shorts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A CR LF header also gets its ElementDataFile line in CR LF, so the whole header keeps one
    // line-end style.
    const bool windows = c.header.find('\r') != std::string::npos;
    writeFile(dir.file("g.mhd"), c.header + (windows ? "ElementDataFile = LOCAL\r\n" : "ElementDataFile = LOCAL\n") + c.data);
    MhdRead r;
    readMhd(dir.file("g.mhd"), r);
    ASSERT_FALSE(r.failed) << r.err;
    EXPECT_EQ(r.dims.x, plain.dims.x);
    EXPECT_EQ(r.dims.z, plain.dims.z);
    for (int k = 0; k < 3; ++k) {
      // Exact equality, not FLOAT_EQ: every spelling must give bit-identical geometry.
      EXPECT_EQ(r.box.frame.O[k], plain.box.frame.O[k]) << k;
      EXPECT_EQ(r.box.L[k], plain.box.L[k]) << k;
      EXPECT_EQ(r.box.frame.l[k], plain.box.frame.l[k]) << k;
    }
    // The float32 case reads back as the same shorts, since the ramp holds whole numbers within
    // int16.
    EXPECT_EQ(std::vector<short>(r.data, r.data + 24), hu);
  }
}

TEST(CtFiles, MhdErrorsNameTheFile) {
  struct Case {
    const char* name;
    std::string header;
    std::string data;  // bytes after the header (LOCAL) or written to d.raw
    const char* message;
  };
  // A header valid up to its element type: 2 x 1 x 1 shorts, so 4 data bytes are expected. Each
  // case appends one bad or missing entry.
  const std::string ok = "ObjectType = Image\nNDims = 3\nDimSize = 2 1 1\nElementType = MET_SHORT\n";
  // The exact data size: substr(0, 3) is one byte short, and four + "x" is one byte over.
  const std::string four(4, '\1');
  // The double blank in "cannot read  all" is part of the messages as the reader prints them. A
  // header without ElementDataFile fails at the raw read.
  const std::vector<Case> cases = {
      {"object type", "ObjectType = Mesh\nNDims = 3\n", "", "ObjectType must be Image"},
      {"four dimensions", "ObjectType = Image\nNDims = 4\n", "", "NDims must be 3"},
      {"no NDims", "ObjectType = Image\n", "", "NDims must be 3"},
      {"zero size", "ObjectType = Image\nNDims = 3\nDimSize = 2 0 1\n", "", "DimSize must be 3 positive integers"},
      {"no sizes", "ObjectType = Image\nNDims = 3\n", "", "DimSize must be 3 positive integers"},
      {"binary", ok + "BinaryData = False\n", "", "BinaryData must be True"},
      {"byte order", ok + "BinaryDataByteOrderMSB = Yes\n", "", "BinaryDataByteOrderMSB must be True or False"},
      {"byte order, the other name", ok + "ElementByteOrderMSB = 1\n", "", "ElementByteOrderMSB must be True or False"},
      {"two names of the byte order disagree", ok + "ElementByteOrderMSB = True\nBinaryDataByteOrderMSB = False\n", "",
       "ElementByteOrderMSB and BinaryDataByteOrderMSB are given with different values"},
      {"Offset and Position disagree", ok + "Offset = 1 2 3\nPosition = 1 2 4\n", "",
       "Offset and Position are given with different values"},
      {"Origin twice, disagreeing", ok + "Origin = 1 2 3\nOrigin = 1 2 3.5\n", "",
       "Origin is given twice, with different values"},
      {"TransformMatrix and Rotation disagree", ok + "Rotation = 1 0 0 0 1 0 0 0 1\nTransformMatrix = 0 1 0 1 0 0 0 0 1\n",
       "", "Rotation and TransformMatrix are given with different values"},
      {"origin not a number", ok + "Origin = 0 x 0\n", "", "Origin must be a list of 3 numbers"},
      {"a count that is not whole", "ObjectType = Image\nNDims = 3\nDimSize = 2 1 0.99\n", "",
       "DimSize must be 3 positive integers (whole voxel counts), found 2 1 0.99"},
      {"two channels, written 2.0", ok + "ElementNumberOfChannels = 2.0\n", "", "ElementNumberOfChannels = 2.0, but a CT"},
      {"compressed", ok + "CompressedData = True\n", "", "CompressedData must be False"},
      {"negative spacing", ok + "ElementSpacing = 1 -1 1\n", "", "ElementSpacing must be 3 positive numbers"},
      {"element size", ok + "ElementSize = 1 1\n", "", "ElementSize must be 3 positive numbers"},
      // Numbers beyond the float range the geometry keeps them in (their conversion was undefined).
      {"spacing beyond float", ok + "ElementSpacing = 1 1e300 1\n", "", "ElementSpacing must be 3 positive numbers"},
      {"infinite spacing", ok + "ElementSpacing = 1 inf 1\n", "", "ElementSpacing must be 3 positive numbers"},
      {"matrix beyond float", ok + "TransformMatrix = 1 0 0 0 1 0 0 0 -1e39\n", "",
       "TransformMatrix must be a list of 9 numbers"},
      {"offset not a number", ok + "Offset = 0 nan 0\n", "", "Offset must be a list of 3 numbers"},
      {"double data", "ObjectType = Image\nNDims = 3\nDimSize = 2 1 1\nElementType = MET_DOUBLE\n", "",
       "ElementType must be MET_SHORT, i.e. 16-bit signed integer"},
      {"no element type", "ObjectType = Image\nNDims = 3\nDimSize = 2 1 1\n", "", "ElementType must be MET_SHORT"},
      {"matrix", ok + "TransformMatrix = 1 0 0 0 1 0 0 0\n", "", "TransformMatrix must be a list of 9 numbers"},
      {"offset with commas", ok + "Offset = 1,2,3\n", "", "Offset must be a list of 3 numbers"},
      {"byte-order mark before a key", ok + "\xEF\xBB\xBF" "ElementSpacing = 1 1 2\n", "",
       "the header holds a byte-order mark (U+FEFF) at line 5, column 1: it marks the start of a file only"},
      // A key's line without "=" sets nothing: the CT would keep 1 mm voxels or the origin without a word.
      {"spacing without equals", ok + "ElementSpacing 2 2 2\n", "",
       "line 5 (ElementSpacing 2 2 2) names a key but holds no \"=\""},
      {"empty data file name", ok + "ElementDataFile =\n", "", "ElementDataFile is missing"},
      {"LOCAL one byte short", ok + "ElementDataFile = LOCAL\n", four.substr(0, 3),
       "LOCAL buffer error: cannot read  all 4 Bytes from buffer with length: 3"},
      {"LOCAL one byte more", ok + "ElementDataFile = LOCAL\n", four + "x",
       "LOCAL buffer error: cannot read  all 4 Bytes from buffer with length: 5"},
      {"absent raw file", ok + "ElementDataFile = none.raw\n", "", "ElementDataFile not found: "},
      {"no data file line", ok, "", "raw file error: cannot read  all 4 Bytes from file: "},
      {"raw file short", ok + "ElementDataFile = d.raw\n", four.substr(0, 2), "raw file error: cannot read  all 4 Bytes"},
      {"raw file long", ok + "ElementDataFile = d.raw\n", four + four, "more than the 4 Bytes declared"},
      {"huge grid", "ObjectType = Image\nNDims = 3\nDimSize = 2000000000 2000000000 2000000000\nElementType = MET_SHORT\n"
                    "ElementDataFile = LOCAL\n", "", "LOCAL buffer error"},
  };
  for (const Case& c : cases) {
    // A fresh folder per case, so a d.raw written for one case cannot satisfy another.
    TempDir dir;
    const std::string path = dir.file("bad.mhd");
    // LOCAL cases get their data after the header. Other cases get a d.raw only when they carry
    // data, so the absent-file cases find none.
    const bool local = c.header.find("LOCAL") != std::string::npos;
    writeFile(path, c.header + (local ? c.data : ""));
    if (!local && !c.data.empty()) writeFile(dir.file("d.raw"), c.data);
    MhdRead r;
    readMhd(path, r);
    EXPECT_TRUE(r.failed) << c.name;
    // The error names the file on its own line ending in a newline; the reason follows.
    EXPECT_NE(r.err.find("Error in mhd file " + path + "\n"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
  // A header in a folder that does not exist also fails, and the path is named.
  MhdRead r;
  readMhd("/nonexistent/ct.mhd", r);
  EXPECT_TRUE(r.failed);
  EXPECT_NE(r.err.find("/nonexistent/ct.mhd"), std::string::npos);
}

// A folder or a device where the header or its data file should be is refused by name: reading a folder
// as a stream threw, and the exception ended the program.
TEST(CtFiles, MhdFolderOrDeviceIsRefused) {
  TempDir dir;
  // A folder given as the header, and a folder named as the data file of raw.mhd.
  std::filesystem::create_directory(dir.file("folder.mhd"));
  std::filesystem::create_directory(dir.file("data"));
  writeFile(dir.file("raw.mhd"),
            "ObjectType = Image\nNDims = 3\nDimSize = 2 1 1\nElementType = MET_SHORT\nElementDataFile = data\n");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {{dir.file("folder.mhd"), "the file is a folder"},
               {"/dev/null", "the file is not a regular file"},
               {dir.file("raw.mhd"), "raw file error: cannot read  all 4 Bytes from file: " + dir.file("data")}};
  for (const auto& c : cases) {
    MhdRead r;
    readMhd(c.path, r);
    EXPECT_TRUE(r.failed) << c.path;
    EXPECT_NE(r.err.find("Error in mhd file " + c.path + "\n" + c.message), std::string::npos) << r.err;
  }
}

// The data file is the whole value of its line (blanks and "=" inside the name included), as the other
// MetaImage readers take it.
TEST(CtFiles, DataFileNameIsTheWholeValue) {
  const std::vector<short> hu{5, -5};
  const struct {
    const char* line;
    const char* file;
  } cases[] = {{"ElementDataFile = my ct.raw\n", "my ct.raw"},
               {"ElementDataFile =  my ct.raw \t\r\n", "my ct.raw"},
               {"ElementDataFile=my ct.raw\n", "my ct.raw"},
               {"ElementDataFile = a=b.raw\n", "a=b.raw"}};
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.file("ct.mhd"),
              std::string("ObjectType = Image\nNDims = 3\nDimSize = 2 1 1\nElementType = MET_SHORT\n") + c.line);
    writeFile(dir.file(c.file), bytesOf(hu.data(), 2));
    MhdRead r;
    readMhd(dir.file("ct.mhd"), r);
    ASSERT_FALSE(r.failed) << c.line << r.err;
    EXPECT_EQ(std::vector<short>(r.data, r.data + 2), hu) << c.line;
  }
}

TEST(CtFiles, LowerCaseLocalIsADataFileName) {
  TempDir dir;
  std::vector<short> hu{5, -5};
  // Only upper-case LOCAL means data in the header. Here "local" is the name of the raw file
  // beside the header.
  writeFile(dir.file("ct.mhd"), "ObjectType = Image\nNDims = 3\nDimSize = 2 1 1\nElementType = MET_SHORT\n"
                                "ElementDataFile = local\n");
  writeFile(dir.file("local"), bytesOf(hu.data(), 2));
  MhdRead r;
  readMhd(dir.file("ct.mhd"), r);
  ASSERT_FALSE(r.failed) << r.err;
  EXPECT_EQ(r.data[1], -5);
}

// Writes a map3d grid of the given type with spacing h and corner c.
template <typename T>
void writeMap3d(const std::string& path, std::vector<T> values, int nx, int ny, int nz, const char* type,
                const float h[3], const float c[3], bool sparse = false) {
  // values is taken by value, so the buffer attached to m stays alive until the write is done.
  StructMap3d m;
  ASSERT_EQ(attachMap3d(m, nx, ny, nz, 1, h, c, getDatatype(type), values.data()), 0);
  // sparse selects map3d_write_Deflate1. A failed ASSERT here returns only from this helper, and
  // the calling test goes on.
  ASSERT_EQ(sparse ? map3d_write_Deflate1(path.c_str(), m, 0.0) : map3d_write(path.c_str(), m), 0);
}

const float kH[3] = {0.2f, 0.25f, 0.3f};
const float kC[3] = {-3.f, -2.f, 1.f};

TEST(CtFiles, Map3dIntoARegionGrid) {
  TempDir dir;
  std::vector<short> hu = huRamp(60);
  for (bool sparse : {false, true}) {
    std::vector<short> values = hu;
    // Zeroing all but the first five values gives the sparse writer mostly zeros to leave out.
    if (sparse) std::fill(values.begin() + 5, values.end(), 0);
    writeMap3d(dir.file("ct.m3d"), values, 5, 4, 3, "int16", kH, kC, sparse);
    brix::i3d dims{0, 0, 0};
    brix::vec3dRT spacing(0, 0, 0), corner(0, 0, 0);
    // data starts out pointing at an earlier array, and the reader hands back a new one of 60
    // values that the test deletes.
    short* data = new short[3];
    // Level 3 on this channel makes the reader print its grid summary to stdout. The old level is
    // restored so later tests keep theirs.
    const int saved = brix::Verbose[7];
    brix::Verbose[7] = 3;
    testing::internal::CaptureStdout();
    ASSERT_EQ(brix::readCT_bin_20(dir.file("ct.m3d"), dims, spacing, corner, &data), 0);
    std::string out = testing::internal::GetCapturedStdout();
    brix::Verbose[7] = saved;
    EXPECT_NE(out.find("\tdims: 5 4 3\n\tspacing: 0.2 0.25 0.3\n\txmin: -3 ymin: -2 zmin: 1\n"), std::string::npos) << out;
    EXPECT_EQ(dims.x, 5);
    EXPECT_EQ(dims.z, 3);
    EXPECT_EQ(spacing.y, 0.25f);
    EXPECT_EQ(corner.x, -3.f);
    EXPECT_EQ(std::vector<short>(data, data + 60), values);
    delete[] data;
  }
}

TEST(CtFiles, Map3dRefusalsKeepTheOutputs) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    int code;
  };
  // Each case builds a bad file at the path and names the code readCT_bin_20 and readCT_bin_10
  // must return. The absent case writes nothing.
  const std::vector<Case> cases = {
      {"double map", [](const std::string& p) { writeMap3d(p, std::vector<double>(8, 1.), 2, 2, 2, "float64", kH, kC); },
       map3dNotInt16Grid},
      {"nz zero",
       [](const std::string& p) {
         std::vector<short> v(8, 1);
         StructMap3d m;
         attachMap3d(m, 2, 2, 2, 1, kH, kC, 2, v.data());
         map3d_write(p.c_str(), m);
         std::string b = brixtest::readFile(p);
         int32_t zero = 0;
         // Writes a valid map, then zeroes the 32-bit field at byte 12 in place.
         std::memcpy(&b[12], &zero, 4);
         writeFile(p, b);
       },
       map3dNoElements},
      {"truncated", [](const std::string& p) {
         writeMap3d(p, std::vector<short>(8, 1), 2, 2, 2, "int16", kH, kC);
         // Only the first 70 bytes are kept, so the file ends before the values it declares.
         writeFile(p, brixtest::readFile(p).substr(0, 70));
       }, map3dShortData},
      {"absent", [](const std::string&) {}, map3dCannotOpen},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("x.m3d");
    std::filesystem::remove(path);
    c.make(path);
    // Sentinel outputs: a refusal must leave the counts, spacing and data pointer as they were.
    brix::i3d dims{7, 7, 7};
    brix::vec3dRT spacing(1, 1, 1), corner(0, 0, 0);
    short keep = 42;
    short* data = &keep;
    testing::internal::CaptureStderr();
    EXPECT_EQ(brix::readCT_bin_20(path, dims, spacing, corner, &data), c.code) << c.name;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(path), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(data, &keep);
    EXPECT_EQ(dims.x, 7);
    EXPECT_EQ(spacing.x, 1.f);
    testing::internal::CaptureStderr();
    // The phantom-grid reader refuses the same files with the same codes; its messages are
    // captured and dropped.
    EXPECT_EQ(brix::readCT_bin_10(path), c.code) << c.name;
    testing::internal::GetCapturedStderr();
  }
}

TEST(CtFilesDeathTest, NonPositiveSpacingEndsTheRun) {
  TempDir dir;
  const float h[3] = {0.1f, 0.f, 0.1f};
  // A zero y spacing. EXPECT_EXIT runs the read in a child process and requires exit code 1 and
  // the message on stderr.
  writeMap3d(dir.file("flat.m3d"), std::vector<short>(8, 1), 2, 2, 2, "int16", h, kC);
  brix::i3d dims;
  brix::vec3dRT spacing, corner;
  short* data = nullptr;
  EXPECT_EXIT(brix::readCT_bin_20(dir.file("flat.m3d"), dims, spacing, corner, &data), testing::ExitedWithCode(1),
              "wrong voxel spacing");
  EXPECT_EXIT(brix::readCT_bin_10(dir.file("flat.m3d")), testing::ExitedWithCode(1), "flat.m3d");
  // Voxel sizes beyond the float range (a 64-bit size of 1e300, an infinite 32-bit size) are no spacing
  // either: refused, without an undefined conversion on the way.
  const int32_t head[4] = {0, 2, 2, 2};
  const double huge[3] = {0.1, 1e300, 0.1};
  const float infinite[3] = {0.1f, std::numeric_limits<float>::infinity(), 0.1f};
  const std::string values = bytesOf(std::vector<short>(8, 1).data(), 8);
  writeFile(dir.file("huge.bin"), bytesOf(head, 4) + bytesOf(huge, 3) + values);
  writeFile(dir.file("inf.bin"), bytesOf(head, 4) + bytesOf(infinite, 3) + values);
  EXPECT_EXIT(brix::readCT_bin_00(dir.file("huge.bin")), testing::ExitedWithCode(1), "wrong voxel spacing");
  EXPECT_EXIT(brix::readCT_bin_00(dir.file("inf.bin")), testing::ExitedWithCode(1), "wrong voxel spacing");
}

TEST(CtFiles, Map3dIntoThePhantomGrid) {
  TempDir dir;
  std::vector<short> hu = huRamp(24);
  writeMap3d(dir.file("phantom.m3d"), hu, 2, 3, 4, "int16", kH, kC);
  ASSERT_EQ(brix::readCT_bin_10(dir.file("phantom.m3d")), 0);
  // nz holds the counts per axis, hs the spacings, and xmin and zmin the corner. CTHU holds the 24
  // values with a z stride of nx x ny = 2 x 3 = 6.
  EXPECT_EQ(brix::nz[0], 2);
  EXPECT_EQ(brix::nz[2], 4);
  EXPECT_EQ(brix::hs[2], 0.3f);
  EXPECT_EQ(brix::xmin, -3.f);
  EXPECT_EQ(brix::zmin, 1.f);
  ASSERT_EQ(brix::CTHU.N, 24);
  EXPECT_EQ(brix::CTHU.nx, 2);
  EXPECT_EQ(brix::CTHU.stride[2], 6);
  EXPECT_EQ(std::vector<short>(brix::CTHU.data, brix::CTHU.data + 24), hu);
  // One node more than voxels per axis. The last z node is 1 + 4 x 0.3 = 2.2.
  ASSERT_EQ(brix::CTHU.znodes.size(), 5u);
  EXPECT_FLOAT_EQ(brix::CTHU.znodes.back(), 2.2f);
  EXPECT_FLOAT_EQ(brix::CTHU.xnodes.front(), -3.f);
}

TEST(CtFiles, LegacyBinaryCt) {
  TempDir dir;
  std::vector<short> hu = huRamp(12);
  auto header = [](int32_t version, int32_t nx, int32_t ny, int32_t nz) {
    int32_t w[4] = {version, nx, ny, nz};
    return bytesOf(w, 4);
  };
  const double h64[3] = {0.5, 0.25, 0.125};
  const float h32[3] = {0.5f, 0.25f, 0.125f};
  const std::string values = bytesOf(hu.data(), hu.size());
  // The same CT with its spacings stored as 64-bit and as 32-bit numbers; both read alike.
  for (const std::string& sizes : {bytesOf(h64, 3), bytesOf(h32, 3)}) {
    writeFile(dir.file("CT.bin"), header(0, 2, 3, 2) + sizes + values);
    ASSERT_EQ(brix::readCT_bin_00(dir.file("CT.bin")), 0) << sizes.size();
    EXPECT_EQ(brix::nz[1], 3);
    EXPECT_EQ(brix::hs[1], 0.25f);
    EXPECT_EQ(brix::xmin, -0.5f);   // -nx*hx/2
    // -3 x 0.25 / 2 = -0.375. The legacy grid is centred in x and y and starts at z = 0.
    EXPECT_EQ(brix::ymin, -0.375f);
    EXPECT_EQ(brix::zmin, 0.f);
    EXPECT_EQ(std::vector<short>(brix::CTHU.data, brix::CTHU.data + brix::CTHU.N), hu);
  }
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  // Version 1, a 10-byte header, a zero count, one value missing, two extra bytes, and counts far
  // beyond the data: each returns its own code.
  const std::vector<Case> cases = {
      {"version 1", header(1, 2, 3, 2) + bytesOf(h64, 3) + values, map3dBadMagic},
      {"short header", header(0, 2, 3, 2).substr(0, 10), map3dShortHeader},
      {"zero count", header(0, 2, 0, 2) + bytesOf(h64, 3), map3dNoElements},
      {"one value short", header(0, 2, 3, 2) + bytesOf(h32, 3) + values.substr(2), map3dShortData},
      {"extra bytes", header(0, 2, 3, 2) + bytesOf(h64, 3) + values + "xy", map3dExtraData},
      {"huge counts", header(0, 2000000000, 2000000000, 2000000000) + bytesOf(h64, 3), map3dShortData},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("bad.bin"), c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(brix::readCT_bin_00(dir.file("bad.bin")), c.code) << c.name;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(dir.file("bad.bin")), std::string::npos) << c.name;
    EXPECT_EQ(brix::nz[1], 3) << c.name;  // the globals keep the last good grid
  }
}

}  // namespace

namespace {

using brixtest::TempDir;
using brixtest::writeFile;

// A 3 x 2 x 2 grid of CT numbers as the region maps hold them: float32, whole numbers.
std::vector<float> wholeNumberGrid() {
  // Includes both int16 limits and -0, all of which must convert.
  return {-1000.f, -32768.f, 32767.f, 0.f, -0.f, 7.f, 1200.f, -1.f, 40.f, 3071.f, -500.f, 2.f};
}

// The maps of CT numbers and material indices a run writes (lWriteCTHU, lWriteImat) are float32 MetaImage
// and map3d files: each reads back as a CT grid with the same numbers and the same placement.
TEST(CtFilesFloatMaps, MapsTheProgramWritesReadBack) {
  TempDir dir;
  const std::vector<float> values = wholeNumberGrid();
  std::vector<short> expected;
  // A whole value inside the int16 range converts exactly.
  for (float v : values) expected.push_back(static_cast<short>(v));
  brix::Box3D box{};
  box.frame.O = brix::vec3dRT(-3.f, 2.f, 10.f);
  box.frame.l = brix::vec3dRT(1, 0, 0);
  box.frame.u = brix::vec3dRT(0, 1, 0);
  box.frame.f = brix::vec3dRT(0, 0, 1);
  box.pivot = brix::vec3dRT(0, 0, 0);
  box.L = brix::vec3dRT(0.6f, 0.5f, 4.f);  // voxels of 2 x 2.5 x 20 mm
  // Writes ct.mhd with its values after the header (LOCAL), as the search below relies on.
  brix::write_mhd<float>(dir.file("ct"), values.data(), brix::i3d{3, 2, 2}, box, nullptr);
  MhdRead r;
  readMhd(dir.file("ct.mhd"), r);
  ASSERT_FALSE(r.failed) << r.err;
  EXPECT_EQ(std::vector<short>(r.data, r.data + 12), expected);
  EXPECT_EQ(r.dims.x, 3);
  EXPECT_EQ(r.dims.z, 2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(r.box.frame.O[k], box.frame.O[k]) << k;
    EXPECT_FLOAT_EQ(r.box.L[k], box.L[k]) << k;
  }
  // The same map with its values in a raw file beside the header.
  const std::string text = brixtest::readFile(dir.file("ct.mhd"));
  const std::size_t end = text.find("ElementDataFile = LOCAL\n");
  ASSERT_NE(end, std::string::npos);
  writeFile(dir.file("raw.mhd"), text.substr(0, end) + "ElementDataFile = raw.raw\n");
  // end + 24 skips the 24 characters of "ElementDataFile = LOCAL\n", leaving only the 48 float
  // bytes.
  writeFile(dir.file("raw.raw"), text.substr(end + 24));
  MhdRead raw;
  readMhd(dir.file("raw.mhd"), raw);
  ASSERT_FALSE(raw.failed) << raw.err;
  EXPECT_EQ(std::vector<short>(raw.data, raw.data + 12), expected);
  // map3d, dense and sparse.
  for (bool sparse : {false, true}) {
    writeMap3d(dir.file("ct.m3d"), values, 3, 2, 2, "float32", kH, kC, sparse);
    brix::i3d dims{0, 0, 0};
    brix::vec3dRT spacing(0, 0, 0), corner(0, 0, 0);
    short* data = nullptr;
    ASSERT_EQ(brix::readCT_bin_20(dir.file("ct.m3d"), dims, spacing, corner, &data), 0) << sparse;
    EXPECT_EQ(std::vector<short>(data, data + 12), expected) << sparse;
    // The map3d corner comes from kC, not from the MetaImage box above.
    EXPECT_EQ(corner.y, kC[1]);
    delete[] data;
  }
}

// A float32 value that is not a whole number an int16 holds would be cut to another CT number or material:
// the file is refused, naming the voxel and the value, and the outputs stay as they were.
TEST(CtFilesFloatMaps, ValuesThatAreNoWholeInt16AreRefused) {
  const struct Case {
    const char* name;
    std::size_t voxel;
    float value;
    const char* where;  // the voxel [i,j,k] of the 3 x 2 x 2 grid and the value as printed
  } cases[] = {
      {"fraction", 4, 0.5f, "voxel [1,1,0] holds 0.5"},
      {"negative fraction", 11, -1000.25f, "voxel [2,1,1] holds -1000.25"},
      {"above int16", 0, 32768.f, "voxel [0,0,0] holds 32768"},
      {"below int16", 6, -32769.f, "voxel [0,0,1] holds -32769"},
      {"not a number", 2, std::numeric_limits<float>::quiet_NaN(), "voxel [2,0,0] holds nan"},
      {"infinite", 9, -std::numeric_limits<float>::infinity(), "voxel [0,1,1] holds -inf"},
  };
  TempDir dir;
  // Voxel index = i + 3j + 6k. For example, 11 = 2 + 3 + 6 gives [2,1,1], and 9 = 0 + 3 + 6 gives
  // [0,1,1].
  for (const Case& c : cases) {
    std::vector<float> values = wholeNumberGrid();
    values[c.voxel] = c.value;
    const std::string header = "ObjectType = Image\nNDims = 3\nDimSize = 3 2 2\nElementType = MET_FLOAT\n";
    writeFile(dir.file("bad.mhd"), header + "ElementDataFile = LOCAL\n" + brixtest::bytesOf(values.data(), 12));
    MhdRead r;
    short keep = 42;
    // A refusal must not touch the pointer. It is reset afterwards so the destructor does not
    // delete[] a stack variable.
    r.data = &keep;
    readMhd(dir.file("bad.mhd"), r);
    EXPECT_TRUE(r.failed) << c.name;
    EXPECT_NE(r.err.find("Error in mhd file " + dir.file("bad.mhd") + "\n" + c.where + ": "), std::string::npos)
        << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("whole number from -32768 to 32767"), std::string::npos) << r.err;
    EXPECT_EQ(r.data, &keep) << c.name;
    r.data = nullptr;

    writeMap3d(dir.file("bad.m3d"), values, 3, 2, 2, "float32", kH, kC);
    brix::i3d dims{7, 7, 7};
    brix::vec3dRT spacing(1, 1, 1), corner(0, 0, 0);
    short* data = &keep;
    testing::internal::CaptureStderr();
    // The same grid as float32 map3d is refused with its own code, giving the same voxel and value
    // in its message.
    EXPECT_EQ(brix::readCT_bin_20(dir.file("bad.m3d"), dims, spacing, corner, &data), map3dNotWholeNumbers) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error in map3d file " + dir.file("bad.m3d") + ": " + c.where + ": "), std::string::npos)
        << c.name << ": " << err;
    EXPECT_EQ(data, &keep);
    EXPECT_EQ(dims.x, 7);
  }
  // Several bad values: the first is named and the others counted.
  std::vector<float> values = wholeNumberGrid();
  // The lowest bad index, 3, is [0,1,0] and is named first. 0.1f prints with nine significant
  // digits as 0.100000001.
  values[3] = 0.1f;
  values[7] = 0.2f;
  values[8] = 0.3f;
  writeFile(dir.file("many.mhd"), "ObjectType = Image\nNDims = 3\nDimSize = 3 2 2\nElementType = MET_FLOAT\n"
                                  "ElementDataFile = LOCAL\n" + brixtest::bytesOf(values.data(), 12));
  MhdRead r;
  readMhd(dir.file("many.mhd"), r);
  EXPECT_NE(r.err.find("voxel [0,1,0] holds 0.100000001 (and 2 more of its 12 voxels hold no such number)"),
            std::string::npos)
      << r.err;
}

}  // namespace
