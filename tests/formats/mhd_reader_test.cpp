/*
 * Tests the MetaImage reader, which works in two steps. read_mhd_header parses a header into a
 * tag_mhd_header, resolving the data file and the geometry. get_mhd_data then reads numElements
 * values from that file, swapping bytes for big-endian data and converting to the element type of
 * the vector it is given. The cases cover data after the header (LOCAL) or in a file beside it,
 * the spellings different writers use, and bad headers and data files, which are refused with -10
 * and a message on stderr that names the file.
 */
#include "formats/mhd_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace {

using brixtest::bytesOf;
using brixtest::TempDir;
using brixtest::writeFile;

const char* kHeaderRaw =
    "ObjectType = Image\nNDims = 3\nDimSize = 2 3 4\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
    "CompressedData = False\nTransformMatrix = 1 0 0 0 1 0 0 0 1\nOffset = -5 -10 -15\nElementSpacing = 10 10 10\n"
    "ElementType = MET_FLOAT\nElementDataFile = grid.raw\n";

std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  // The values -3, -2.5, -2 and so on are exact in float; the half steps show truncation when they
  // are read as short.
  for (size_t i = 0; i < n; ++i) v[i] = 0.5f * static_cast<float>(i) - 3.f;
  return v;
}

// Parses a header and returns the result with what the error stream received.
int parse(const std::string& path, brix::tag_mhd_header& h, std::string& err) {
  // Capture starts before the parse, so every message it prints ends up in err.
  testing::internal::CaptureStderr();
  int rc = brix::read_mhd_header(path, h);
  err = testing::internal::GetCapturedStderr();
  return rc;
}

TEST(MhdReader, HeaderWithRawFileReadsBackWithGeometry) {
  TempDir dir;
  writeFile(dir.file("grid.mhd"), kHeaderRaw);
  std::vector<float> values = ramp(24);
  writeFile(dir.file("grid.raw"), bytesOf(values.data(), values.size()));

  brix::tag_mhd_header h;
  ASSERT_EQ(brix::read_mhd_header(dir.file("grid.mhd"), h), 0);
  EXPECT_EQ(h.dims[0], 2);
  EXPECT_EQ(h.dims[1], 3);
  EXPECT_EQ(h.dims[2], 4);
  // The data file name is resolved against the header's folder.
  EXPECT_EQ(h.dataFile, dir.file("grid.raw"));
  // A separate data file starts at byte 0.
  EXPECT_EQ(h.dataOffset, 0);
  EXPECT_EQ(h.elementType, "MET_FLOAT");
  EXPECT_EQ(h.elementSize, 4);
  EXPECT_EQ(h.numElements, 24);
  // 24 elements of 4 bytes each.
  EXPECT_EQ(h.numBytes, 96);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(h.spacing[j], 10.f);
    // With identity axes the corner is the offset minus half the spacing of 10: on y, -10 - 5 =
    // -15.
    EXPECT_EQ(h.corner[j], h.offset[j] - 5.f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(h.matrix[j][k], j == k ? 1.f : 0.f);
  }
  EXPECT_EQ(h.offset[1], -10.f);

  std::vector<float> back;
  ASSERT_EQ(brix::get_mhd_data(h, back), 0);
  EXPECT_EQ(back, values);
  std::vector<short> asShort;
  // The same float data read into short converts each value.
  ASSERT_EQ(brix::get_mhd_data(h, asShort), 0);
  EXPECT_EQ(asShort[0], -3);   // -3.0
  EXPECT_EQ(asShort[1], -2);   // -2.5 truncated toward zero
  EXPECT_EQ(asShort[23], 8);   // 8.5
}

TEST(MhdReader, LocalDataWithCaseAndLineEndVariants) {
  struct Case {
    const char* name;
    std::string header;
    int rc;
  };
  const std::string body = "NDims = 3\nDimSize = 2 1 1\nElementType = MET_SHORT\n";
  // Keys and check values such as Image and True match whatever their case, and blanks or tabs
  // before the line end are dropped. Only a word after LOCAL, or LOCAL with no line end, makes the
  // header fail.
  const std::vector<Case> cases = {
      {"plain", "ObjectType = Image\n" + body + "ElementDataFile = LOCAL\n", 0},
      {"lower case keys and values",
       "objecttype = IMAGE\nndims = 3\ndimsize = 2 1 1\nbinarydata = true\nelementtype = MET_SHORT\n"
       "elementdatafile = local\n", 0},
      {"CR LF", "ObjectType = Image\r\nNDims = 3\r\nDimSize = 2 1 1\r\nElementType = MET_SHORT\r\n"
                "ElementDataFile = LOCAL\r\n", 0},
      {"blanks and tabs before the line end", body + "ElementDataFile = LOCAL \t \n", 0},
      {"no check keys at all", body + "ElementDataFile = LOCAL\n", 0},
      {"word after LOCAL", body + "ElementDataFile = LOCAL extra\n", -10},
      {"LOCAL at the very end of the file", body + "ElementDataFile = LOCAL", -10},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.file("local.mha");
    const short values[2] = {-1000, 1234};
    // Data is appended only where the header is meant to parse.
    std::string data = c.rc == 0 ? bytesOf(values, 2) : "";
    writeFile(path, c.header + data);
    brix::tag_mhd_header h;
    std::string err;
    ASSERT_EQ(parse(path, h, err), c.rc) << c.name << ": " << err;
    if (c.rc != 0) {
      // The error message names the header file.
      EXPECT_NE(err.find(path), std::string::npos) << c.name;
      continue;
    }
    EXPECT_EQ(h.dataFile, path) << c.name;
    // The data offset is the header's exact length in bytes, whatever its line ends;
    // getMhdDataOffset gives the same number as an int.
    EXPECT_EQ(h.dataOffset, static_cast<int64_t>(c.header.size())) << c.name;
    EXPECT_EQ(brix::getMhdDataOffset(path), static_cast<int>(c.header.size())) << c.name;
    std::vector<short> got;
    ASSERT_EQ(brix::get_mhd_data(h, got), 0) << c.name;
    EXPECT_EQ(got, (std::vector<short>{-1000, 1234})) << c.name;
  }
}

// A header's lines are read as the CT reader reads them: "key=value" without blanks is an entry (the byte
// order of a big-endian mask included), and ElementSize gives the voxel size where ElementSpacing is absent.
TEST(MhdReader, HeaderLinesReadAsTheCtReaderReadsThem) {
  TempDir dir;
  std::string path = dir.file("glued.mhd");
  brix::tag_mhd_header h;
  std::string err;
  const short values[2] = {1, 258};
  std::string big = bytesOf(values, 2);
  // Swapping each byte pair puts the two shorts in big-endian order, as ElementByteOrderMSB=True
  // declares.
  std::swap(big[0], big[1]);
  std::swap(big[2], big[3]);
  // Keys written right against "=" and values written right after it both parse.
  writeFile(path, "NDims = 3\nDimSize = 1 1 2\nElementSpacing=20 20 20\nOffset =1 1 1\nElementByteOrderMSB=True\n"
                  "ElementType=MET_SHORT\nElementDataFile=LOCAL\n" + big);
  ASSERT_EQ(parse(path, h, err), 0) << err;
  EXPECT_TRUE(h.spacingGiven);
  EXPECT_EQ(h.spacing[0], 20.f);
  EXPECT_TRUE(h.offsetGiven);
  EXPECT_EQ(h.offset[2], 1.f);
  EXPECT_TRUE(h.msb);
  std::vector<short> got;
  ASSERT_EQ(brix::get_mhd_data(h, got), 0);
  // get_mhd_data swaps the bytes back, giving 1 and 258.
  EXPECT_EQ(got, (std::vector<short>{1, 258}));

  const struct {
    const char* name;
    const char* geometry;
    float spacing;
  } sizes[] = {{"ElementSize alone", "ElementSize = 3 3 3\n", 3.f},
               {"ElementSize and ElementSpacing", "ElementSize = 3 3 3\nElementSpacing = 2 2 2\n", 2.f},
               {"ElementSize as a list", "elementsize = [4, 4, 4]\n", 4.f}};
  // ElementSpacing, given after ElementSize, wins; a bracketed, comma-separated list under a
  // lower-case key also parses.
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.name);
    writeFile(path, std::string("NDims = 3\nDimSize = 1 1 2\n") + c.geometry +
                        "ElementType = MET_UCHAR\nElementDataFile = LOCAL\n" + std::string("\x00\x01", 2));
    ASSERT_EQ(parse(path, h, err), 0) << err;
    EXPECT_TRUE(h.spacingGiven);
    EXPECT_EQ(h.spacing[1], c.spacing);
  }

  // Entries after the ElementDataFile line are never read.
  std::string rawPath = dir.file("late.mhd");
  // The second ElementType and DimSize come after the data-file line and do not replace the first
  // ones.
  writeFile(rawPath, "NDims = 3\nDimSize = 1 1 1\nElementType = MET_SHORT\nElementDataFile = late.raw\n"
                     "ElementType = MET_DOUBLE\nDimSize = 9 9 9\n");
  ASSERT_EQ(parse(rawPath, h, err), 0) << err;
  EXPECT_EQ(h.elementType, "MET_SHORT");
  // One element, from DimSize = 1 1 1.
  EXPECT_EQ(h.numElements, 1);
}

TEST(MhdReader, DataFileBesideTheHeader) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("maps/sub"));
  const std::string header = "NDims = 3\nDimSize = 1 1 1\nElementType = MET_SHORT\nElementDataFile = mask.raw\n";
  writeFile(dir.file("maps/sub/mask.mhd"), header);
  brix::tag_mhd_header h;
  std::string err;
  ASSERT_EQ(parse(dir.file("maps/sub/mask.mhd"), h, err), 0);
  // A relative data file name is joined to the header's folder.
  EXPECT_EQ(h.dataFile, dir.file("maps/sub/mask.raw"));

  // Runs of "/" count as one; an absolute header path keeps its leading "/".
  std::string doubled = dir.str() + "//maps/sub/mask.mhd";
  ASSERT_EQ(parse(doubled, h, err), 0);
  EXPECT_EQ(h.dataFile, dir.file("maps/sub/mask.raw"));

  // A header named without a folder reads its data file by the bare name.
  std::filesystem::path here = std::filesystem::current_path();
  // Changing the working directory lets the header be named without a folder; the old directory is
  // restored before the check.
  std::filesystem::current_path(dir.file("maps/sub"));
  ASSERT_EQ(parse("mask.mhd", h, err), 0);
  std::filesystem::current_path(here);
  // The data file keeps the bare name and is read relative to the working directory.
  EXPECT_EQ(h.dataFile, "mask.raw");
}

// The data file is the whole value of its line, as MetaImage writers mean it: blanks inside the name are
// part of it, blanks around it (and a CR of a CRLF line end) are not.
TEST(MhdReader, DataFileNameWithBlanks) {
  struct Case {
    const char* line;  // after "ElementDataFile ="
    const char* file;  // the file it names
  };
  const Case cases[] = {
      {" my mask.raw\n", "my mask.raw"},
      {"\t two  blanks .raw \t\n", "two  blanks .raw"},
      {" my mask.raw\r\n", "my mask.raw"},
      {"a=b c.raw\n", "a=b c.raw"},
  };
  const short values[2] = {-7, 300};
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir.file("mask.mhd"), std::string("NDims = 3\nDimSize = 2 1 1\nElementType = MET_SHORT\n") +
                                        "ElementDataFile =" + c.line);
    // The data is written under exactly the expected name, so the read succeeds only if the line
    // was cut to that name.
    writeFile(dir.file(c.file), bytesOf(values, 2));
    brix::tag_mhd_header h;
    std::string err;
    ASSERT_EQ(parse(dir.file("mask.mhd"), h, err), 0) << c.file << ": " << err;
    EXPECT_EQ(h.dataFile, dir.file(c.file));
    std::vector<short> got;
    ASSERT_EQ(brix::get_mhd_data(h, got), 0) << c.file;
    EXPECT_EQ(got, (std::vector<short>{-7, 300})) << c.file;
  }
}

TEST(MhdReader, HeaderErrorsNameTheFile) {
  struct Case {
    const char* name;
    std::string header;
    const char* message;
  };
  const std::string tail = "ElementType = MET_FLOAT\nElementDataFile = x.raw\n";
  const std::string dims = "NDims = 3\nDimSize = 2 2 2\n";
  // Repeated entries and alias pairs (Offset, Origin and Position; Rotation and TransformMatrix;
  // the two byte-order names) are accepted only when their values agree. Values must be finite
  // numbers, counts must be whole and positive, and NDims must come before DimSize; NDims of 0 or
  // 4 is refused.
  const std::vector<Case> cases = {
      {"byte order", "BinaryDataByteOrderMSB = Yes\n" + dims + tail,
       "Error: expected BinaryDataByteOrderMSB = True or BinaryDataByteOrderMSB = False, found Yes"},
      {"byte order, the other name", "ElementByteOrderMSB = 0\n" + dims + tail, "expected ElementByteOrderMSB = True"},
      {"two names of the byte order disagree", "ElementByteOrderMSB = True\nBinaryDataByteOrderMSB = false\n" + dims + tail,
       "ElementByteOrderMSB and BinaryDataByteOrderMSB are given with different values"},
      {"Offset and Origin disagree", dims + "Offset = 1 2 3\nOrigin = 1 2 3.5\n" + tail,
       "Offset and Origin are given with different values"},
      {"Position twice, disagreeing", dims + "Position = 1 2 3\nPOSITION = 1 2 4\n" + tail,
       "Position is given twice, with different values"},
      {"ElementSpacing twice, disagreeing", dims + "ElementSpacing = 1 1 1\nElementSpacing = 1 1 2\n" + tail,
       "ElementSpacing is given twice, with different values"},
      {"Rotation and TransformMatrix disagree", dims + "Rotation = 1 0 0 0 1 0 0 0 1\nTransformMatrix = 1 0 0 0 1 0 0 0 -1\n" + tail,
       "Rotation and TransformMatrix are given with different values"},
      {"a count that is not whole", "NDims = 3\nDimSize = 4 4 3.99\n" + tail,
       "DimSize = 4 4 3.99: a voxel count must be a whole number"},
      {"channels not whole", dims + "ElementNumberOfChannels = 1.5\n" + tail, "ElementNumberOfChannels must be a positive"},
      {"compressed", "CompressedData = True\n" + dims + tail, "Error: expected CompressedData = False"},
      {"binary", "BinaryData = False\n" + dims + tail, "Error: expected BinaryData = True"},
      {"object type", "ObjectType = Mesh\n" + dims + tail, "Error in reading mhd header"},
      {"no equals", "NDims 3\n" + dims + tail, "Error in reading mhd header: line 1 (NDims 3) names a key but holds no"},
      {"glued key without equals", dims + "ElementSpacing 2 2 2\n" + tail, "line 3 (ElementSpacing 2 2 2)"},
      {"more values than NDims", dims + "ElementSpacing = 2 2 2 2\n" + tail,
       "ElementSpacing = 2 2 2 2 has 4 values, but NDims = 3 gives it 3"},
      {"ElementSize not a number", dims + "ElementSize = 2 x 2\n" + tail, "value 'x' of ElementSize is not a number"},
      {"four dimensions", "NDims = 4\nDimSize = 2 2 2 2\n" + tail, "NDims"},
      {"zero dimensions", "NDims = 0\n" + tail, "NDims"},
      {"dims before NDims", "DimSize = 2 2 2\nNDims = 3\n" + tail, "NDims must be given before DimSize"},
      {"no DimSize", "NDims = 3\n" + tail, "no DimSize"},
      {"zero size", "NDims = 3\nDimSize = 2 0 2\n" + tail, "DimSize must be positive"},
      {"negative size", "NDims = 3\nDimSize = -2 -2 2\n" + tail, "DimSize must be positive"},
      {"not a number", "NDims = 3\nDimSize = 2 two 2\n" + tail, "is not a number"},
      // A byte-order mark past the file's start: an invisible character that would hide a key or a value.
      {"byte-order mark before a key", dims + "\xEF\xBB\xBF" "ElementSpacing = 1 1 2\n" + tail,
       "the header holds a byte-order mark (U+FEFF) at line"},
      {"byte-order mark in a value", dims + "ElementSpacing = 1 \xEF\xBB\xBF" "1 2\n" + tail,
       "the header holds a byte-order mark (U+FEFF) at line"},
      {"too few values", "NDims = 3\nDimSize = 2 2", "fewer than 3 values"},
      {"no element type", dims + "ElementDataFile = x.raw\n", "no ElementType"},
      {"unknown element type", dims + "ElementType = MET_HALF\nElementDataFile = x.raw\n", "unknown ElementType"},
      {"lower-case element type", dims + "ElementType = met_float\nElementDataFile = x.raw\n", "unknown ElementType"},
      {"no data file", dims + "ElementType = MET_FLOAT\n", "no ElementDataFile"},
      {"huge image", "NDims = 3\nDimSize = 2000000000 2000000000 2000000000\n" + tail, "too large"},
      // Geometry that places no voxel: non-finite numbers, and a corner beyond the float range (its
      // conversion to float was undefined).
      {"nan spacing", dims + "ElementSpacing = 1 nan 1\n" + tail, "is not a number"},
      {"infinite offset", dims + "Offset = 0 0 -inf\n" + tail, "is not a number"},
      {"corner out of range",
       dims + "ElementSpacing = 3e38 1 1\nTransformMatrix = 3e38 0 0 0 1 0 0 0 1\n" + tail, "beyond the float range"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.file("bad.mhd");
    writeFile(path, c.header);
    brix::tag_mhd_header h;
    std::string err;
    // Every bad header returns -10 and prints a message that holds both the expected text and the
    // header's path.
    EXPECT_EQ(parse(path, h, err), -10) << c.name;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find(path), std::string::npos) << c.name << ": " << err;
  }
  brix::tag_mhd_header h;
  std::string err;
  EXPECT_EQ(parse("/nonexistent/dir/none.mhd", h, err), -10);
  // A header that cannot be opened produces exactly this one line.
  EXPECT_EQ(err, "Error: could not open /nonexistent/dir/none.mhd\n");
}

TEST(MhdReader, DataFileOfWrongLengthIsRefused) {
  TempDir dir;
  writeFile(dir.file("grid.mhd"), kHeaderRaw);
  brix::tag_mhd_header h;
  ASSERT_EQ(brix::read_mhd_header(dir.file("grid.mhd"), h), 0);
  std::vector<float> values = ramp(24);
  // The data file must hold exactly numBytes: 23 or 0 values are too short and 25 are too long,
  // and each message names the data file.
  for (size_t n : {size_t(23), size_t(25), size_t(0)}) {
    std::vector<float> data = ramp(n);
    writeFile(dir.file("grid.raw"), bytesOf(data.data(), n));
    std::vector<float> got;
    testing::internal::CaptureStderr();
    EXPECT_EQ(brix::get_mhd_data(h, got), -10) << n << " values";
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(dir.file("grid.raw")), std::string::npos) << err;
    EXPECT_NE(err.find(n < 24 ? "too short" : "too long"), std::string::npos) << err;
  }
  std::filesystem::remove(dir.file("grid.raw"));
  std::vector<short> got;
  testing::internal::CaptureStderr();
  // Once the data file is removed, the read fails with a "cannot open" message.
  EXPECT_EQ(brix::get_mhd_data(h, got), -10);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open"), std::string::npos);
  // A folder of the data file's name is refused by name, as is a folder of the header's.
  std::filesystem::create_directory(dir.file("grid.raw"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(brix::get_mhd_data(h, got), -10);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(dir.file("grid.raw") + ": the file is a folder"),
            std::string::npos);
  brix::tag_mhd_header folder;
  testing::internal::CaptureStderr();
  EXPECT_EQ(brix::read_mhd_header(dir.file("grid.raw"), folder), -10);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("it is a folder"), std::string::npos);
  std::filesystem::remove(dir.file("grid.raw"));

  // A record that never went through the header parser is refused, not read.
  brix::tag_mhd_header empty;
  testing::internal::CaptureStderr();
  EXPECT_EQ(brix::get_mhd_data(empty, got), -10);
  // The captured text is thrown away; only the return code is checked.
  testing::internal::GetCapturedStderr();
}

// A file of several values per voxel cannot be read as one value per voxel: its header reads, its data is
// refused naming the header (the first numElements values would mix the channels of the first voxels).
TEST(MhdReader, MultiChannelFileIsRefusedNamingTheHeader) {
  TempDir dir;
  std::string header =
      "ObjectType = Image\nNDims = 3\nDimSize = 2 1 1\nAnatomicalOrientation = RAI\nElementType = MET_FLOAT\n"
      "ElementNumberOfChannels = 3\nElementDataFile = LOCAL\n";
  std::vector<float> data = ramp(6);
  writeFile(dir.file("mc.mhd"), header + bytesOf(data.data(), 6));
  brix::tag_mhd_header h;
  ASSERT_EQ(brix::read_mhd_header(dir.file("mc.mhd"), h), 0);
  EXPECT_EQ(h.numChannels, 3);
  // numElements counts voxels (2), while the file holds 6 values; numChannels keeps the 3.
  EXPECT_EQ(h.numElements, 2);
  std::vector<float> got;
  testing::internal::CaptureStderr();
  EXPECT_EQ(brix::get_mhd_data(h, got), -10);
  const std::string err = testing::internal::GetCapturedStderr();
  // The refusal names the header file and the channel count.
  EXPECT_NE(err.find("Error in MetaImage file " + dir.file("mc.mhd") + ": ElementNumberOfChannels = 3"),
            std::string::npos)
      << err;
}

// The ways MetaImage writers give one header read as the plain one: Offset, Origin or Position; TransformMatrix,
// Rotation or Orientation; an entry repeated with its value written another way (numbers as numbers, words
// ignoring case); NDims and counts written as 3.0; one channel; and the values big-endian under either name of
// the byte order, read in their order into int16 and float32 alike (straight and converted).
TEST(MhdReader, HeadersOfOtherWritersReadAsThePlainOne) {
  TempDir dir;
  const std::string plain =
      "ObjectType = Image\nNDims = 3\nDimSize = 3 1 1\nBinaryDataByteOrderMSB = False\n"
      "TransformMatrix = 0 1 0 -1 0 0 0 0 1\nOffset = -5 10 15\nElementSpacing = 2 4 6\nElementType = MET_SHORT\n";
  const short values[3] = {-1000, 258, 3071};
  const std::string little = bytesOf(values, 3);
  std::string big = little;
  // Swap each two-byte value into big-endian order.
  for (size_t i = 0; i < 3; ++i) std::swap(big[2 * i], big[2 * i + 1]);
  const float fvalues[3] = {-1000.5f, 258.25f, 3071.f};
  std::string bigFloat = bytesOf(fvalues, 3);
  // Reverse the four bytes of each float to make it big-endian.
  for (size_t i = 0; i < 3; ++i) std::reverse(bigFloat.begin() + 4 * i, bigFloat.begin() + 4 * i + 4);
  // Replaces the first match of from; a missing match is recorded as a failure and leaves the text
  // unchanged, so a mistyped case does not silently test the plain header.
  const auto edited = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const std::string msb = "BinaryDataByteOrderMSB = False";
  const struct {
    const char* name;
    std::string header, data;
    bool isFloat = false;
  } cases[] = {
      {"plain", plain, little},
      {"Origin", edited(plain, "Offset", "Origin"), little},
      {"Position, lower case", edited(plain, "Offset", "position"), little},
      {"Offset and Origin agreeing", edited(plain, "Offset = -5 10 15", "Offset = -5 10 15\nOrigin = -5.0 1e1 15.000"), little},
      {"Rotation", edited(plain, "TransformMatrix", "Rotation"), little},
      {"Orientation and TransformMatrix agreeing",
       edited(plain, "TransformMatrix", "Orientation = 0 1.0 0 -1 0 0 0 0 1\nTransformMatrix"), little},
      {"ElementSpacing twice, extra blanks", edited(plain, "ElementSpacing = 2 4 6", "ElementSpacing = 2 4 6\nElementSpacing  =  2.0\t4   6e0 "), little},
      {"NDims and DimSize as 3.0", edited(edited(plain, "NDims = 3", "NDims = 3.0"), "DimSize = 3 1 1", "DimSize = 3.0 1 1e0"), little},
      {"byte order twice, False and FALSE", edited(plain, msb, msb + "\nElementByteOrderMSB = FALSE"), little},
      {"ElementNumberOfChannels = 1", edited(plain, "ElementType", "ElementNumberOfChannels = 1\nElementType"), little},
      {"ElementByteOrderMSB = True", edited(plain, msb, "ElementByteOrderMSB = True"), big},
      {"BinaryDataByteOrderMSB = TRUE", edited(plain, msb, "BinaryDataByteOrderMSB = TRUE"), big},
      {"big-endian float32", edited(edited(plain, msb, "ElementByteOrderMSB = True"), "MET_SHORT", "MET_FLOAT"), bigFloat, true},
      // NDims on the first line, after the byte-order mark of a Windows editor.
      {"byte-order mark", "\xEF\xBB\xBF" + edited(plain, "ObjectType = Image\n", ""), little},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("w.mhd");
    writeFile(path, c.header + "ElementDataFile = LOCAL\n" + c.data);
    brix::tag_mhd_header h;
    std::string err;
    ASSERT_EQ(parse(path, h, err), 0) << err;
    EXPECT_EQ(h.dims[0], 3);
    EXPECT_TRUE(h.offsetGiven);
    EXPECT_TRUE(h.spacingGiven);
    EXPECT_EQ(h.offset[0], -5.f);
    EXPECT_EQ(h.offset[1], 10.f);
    EXPECT_EQ(h.spacing[2], 6.f);
    // The matrix 0 1 0 -1 0 0 0 0 1 puts -1 at row 1, column 0, whichever alias carries it.
    EXPECT_EQ(h.matrix[1][0], -1.f);
    std::vector<short> s;
    std::vector<float> f;
    ASSERT_EQ(brix::get_mhd_data(h, s), 0);
    ASSERT_EQ(brix::get_mhd_data(h, f), 0);
    // Floats read into short truncate toward zero: -1000.5 becomes -1000 and 258.25 becomes 258.
    if (c.isFloat) {
      EXPECT_EQ(f, (std::vector<float>{-1000.5f, 258.25f, 3071.f}));
      EXPECT_EQ(s, (std::vector<short>{-1000, 258, 3071}));
    } else {
      EXPECT_EQ(s, (std::vector<short>{-1000, 258, 3071}));
      EXPECT_EQ(f, (std::vector<float>{-1000.f, 258.f, 3071.f}));
    }
  }
  // A header without Offset or ElementSpacing says so: the grid is not stated.
  writeFile(dir.file("bare.mhd"), "NDims = 3\nDimSize = 3 1 1\nElementType = MET_SHORT\nElementDataFile = LOCAL\n" + little);
  brix::tag_mhd_header bare;
  // Without Offset or ElementSpacing both given flags stay false, so a caller can tell default
  // geometry from stated geometry.
  ASSERT_EQ(brix::read_mhd_header(dir.file("bare.mhd"), bare), 0);
  EXPECT_FALSE(bare.offsetGiven);
  EXPECT_FALSE(bare.spacingGiven);
}

TEST(MhdReader, TransformMatrixAndCorner) {
  TempDir dir;
  std::string path = dir.file("rot.mhd");
  // Image x along world y, image y along world -x.
  writeFile(path,
            "NDims = 3\nDimSize = 1 1 1\nTransformMatrix = 0 1 0 -1 0 0 0 0 1\nOffset = 10 20 30\n"
            "ElementSpacing = 2 4 6\nElementType = MET_FLOAT\nElementDataFile = r.raw\n");
  brix::tag_mhd_header h;
  ASSERT_EQ(brix::read_mhd_header(path, h), 0);
  // The matrix is stored row by row as written: the second value lands at [0][1].
  EXPECT_EQ(h.matrix[0][1], 1.f);
  EXPECT_EQ(h.matrix[1][0], -1.f);
  // corner = offset - (spacing_x*row0 + spacing_y*row1 + spacing_z*row2)/2 = (10+2, 20-1, 30-3)
  EXPECT_FLOAT_EQ(h.corner[0], 12.f);
  EXPECT_FLOAT_EQ(h.corner[1], 19.f);
  EXPECT_FLOAT_EQ(h.corner[2], 27.f);

  // A two-dimensional image is one slice deep.
  writeFile(path, "NDims = 2\nDimSize = 3 2\nElementSpacing = 0.5 0.25\nTransformMatrix = 1 0 0 1\n"
                  "ElementType = MET_SHORT\nElementDataFile = r.raw\n");
  ASSERT_EQ(brix::read_mhd_header(path, h), 0);
  // NDims = 2 sets the third dimension to 1 and its spacing to 1; 3 x 2 gives six voxels.
  EXPECT_EQ(h.dims[2], 1);
  EXPECT_EQ(h.numElements, 6);
  EXPECT_EQ(h.spacing[1], 0.25f);
  EXPECT_EQ(h.spacing[2], 1.f);
}

}  // namespace
