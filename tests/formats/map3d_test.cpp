/*
 * Exercises the map3d grid format end to end. attachMap3d fills a StructMap3d around a caller's
 * buffer. map3d_write and map3d_write_Deflate1 store it as a 64-byte header followed either by
 * dense values or by runs of values that differ from a background. map3d_read loads the file back
 * into a new buffer that the caller frees as a char array. Byte checks on written files fix the
 * header layout: magic at offsets 0 and 60, the type string at 20, the coding byte at 50 and the
 * run count at 52. Hand-built and patched files then check that each listed malformed header,
 * length or run list gives its own read code and leaves data null.
 */
#include "formats/map3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/environment.h"
#include "support/temp_dir.h"

namespace {

using brixtest::readFile;
using brixtest::TempDir;
using brixtest::writeFile;

// Distinct values on each axis let expectSameGeometry tell the axes apart; they are compared with
// EXPECT_EQ, so the reader must return the stored floats unchanged.
const float kSpacing[3] = {0.1f, 0.2f, 0.25f};
const float kOffset[3] = {-1.5f, 2.f, 30.f};

// Reads a map3d file, returning the code; the data are copied out and released.
template <typename T>
int readBack(const std::string& path, StructMap3d& m, std::vector<T>& values) {
  int rc = map3d_read(path.c_str(), m);
  if (rc == 0) {
    // m.count counts elements of type T, not bytes, so the caller must pick a T that matches
    // m.type.
    values.assign(static_cast<const T*>(m.data), static_cast<const T*>(m.data) + m.count);
    // After a successful read the buffer belongs to the caller and is freed as a char array;
    // nulling the pointer keeps a reused m from pointing at freed memory.
    delete[] static_cast<char*>(m.data);
    m.data = nullptr;
  }
  return rc;
}

// The expected count is computed in 64 bits; for a 3 x 2 x 4 grid with 2 components it is 48.
void expectSameGeometry(const StructMap3d& m, int nx, int ny, int nz, int ncomp, int type) {
  EXPECT_EQ(m.nx, nx);
  EXPECT_EQ(m.ny, ny);
  EXPECT_EQ(m.nz, nz);
  EXPECT_EQ(m.ncomp, ncomp);
  EXPECT_EQ(m.type, type);
  EXPECT_EQ(m.count, uint64_t(nx) * ny * nz * ncomp);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(m.spacing[k], kSpacing[k]);
    EXPECT_EQ(m.offset[k], kOffset[k]);
  }
}

// Type ids run from 1 to 10 in the order of names; id 0 is the invalid id, which getDatatype
// returns for unknown, differently cased or null names.
TEST(Map3d, TypeTablesAndNames) {
  const char* names[] = {"int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float32", "float64"};
  for (int id = 1; id <= 10; ++id) {
    EXPECT_EQ(getDatatype(names[id - 1]), id);
    EXPECT_STREQ(map3d::typeName[id], names[id - 1]);
    // Every on-disk type string fills exactly the four bytes that the header keeps at offset 20.
    EXPECT_EQ(std::strlen(map3d::datatypeString[id]), 4u);
  }
  EXPECT_EQ(getDatatype("float"), 0);
  EXPECT_EQ(getDatatype("Float32"), 0);
  EXPECT_EQ(getDatatype(nullptr), 0);
  EXPECT_STREQ(map3d::datatypeString[1], "si8 ");
  // Id 4 is int64, so its size is 8 bytes; the invalid id 0 has size 0.
  EXPECT_EQ(map3d::typeSize[4], 8);
  EXPECT_EQ(map3d::typeSize[0], 0);
}

TEST(Map3d, DenseRoundTripKeepsValuesAndGeometry) {
  TempDir dir;
  const int nx = 3, ny = 2, nz = 4;
  std::vector<float> values(nx * ny * nz);
  // The values -7, -5.5, -4 and so on are exact in float, so whole vectors can be compared with
  // equality.
  for (size_t i = 0; i < values.size(); ++i) values[i] = 1.5f * float(i) - 7.f;
  StructMap3d m;
  ASSERT_EQ(attachMap3d(m, nx, ny, nz, 1, kSpacing, kOffset, getDatatype("float32"), values.data()), 0);
  std::string path = dir.file("dense.m3d");
  ASSERT_EQ(map3d_write(path.c_str(), m), 0);

  std::string bytes = readFile(path);
  // A dense file is the header plus 4 bytes per float, with no padding: 64 + 4 * 24 = 160 bytes.
  ASSERT_EQ(bytes.size(), 64 + 4 * values.size());
  EXPECT_EQ(bytes.substr(0, 4), "MP3D");
  // The magic is written a second time at offset 60, closing the header.
  EXPECT_EQ(bytes.substr(60, 4), "MP3D");
  EXPECT_EQ(bytes.substr(20, 4), "re32");
  // A dense file holds this fixed pattern in bytes 48 to 51; its third byte, 1, is the dense
  // coding that the sparse tests read at offset 50.
  EXPECT_EQ(bytes.substr(48, 4), std::string("\x4C\x01\x01\x00", 4));
  // Bytes 52 to 59 stay zero for dense coding; a sparse file keeps its run count there.
  EXPECT_EQ(bytes.substr(52, 8), std::string(8, '\0'));

  StructMap3d back;
  std::vector<float> got;
  ASSERT_EQ(readBack(path, back, got), 0);
  // Id 9 is float32 in the id order checked above.
  expectSameGeometry(back, nx, ny, nz, 1, 9);
  EXPECT_EQ(got, values);

  // Multi-component int16 map.
  std::vector<int16_t> comps(nx * ny * nz * 2);
  // int(i) * 37 - 500 spans -500 to 1239 over the 48 entries, which fits int16, so the cast loses
  // nothing.
  for (size_t i = 0; i < comps.size(); ++i) comps[i] = static_cast<int16_t>(int(i) * 37 - 500);
  ASSERT_EQ(attachMap3d(m, nx, ny, nz, 2, kSpacing, kOffset, getDatatype("int16"), comps.data()), 0);
  ASSERT_EQ(map3d_write(path.c_str(), m), 0);
  std::vector<int16_t> gotShort;
  // back can be reused because readBack nulled its data pointer after the first read.
  ASSERT_EQ(readBack(path, back, gotShort), 0);
  // Id 2 is int16; with two components the count doubles to 48.
  expectSameGeometry(back, nx, ny, nz, 2, 2);
  EXPECT_EQ(gotShort, comps);
}

TEST(Map3d, SparseRoundTripAndFallbackToDense) {
  TempDir dir;
  const int nx = 10, ny = 10, nz = 10;
  std::vector<float> dose(nx * ny * nz, 0.f);
  for (int i = 100; i < 130; ++i) dose[i] = 0.01f * float(i);  // one run
  dose[133] = 7.f;                                               // short gap: joined to the run
  dose[500] = -1.f;                                              // a lone value
  dose[999] = 2.f;                                               // the last element
  StructMap3d m;
  ASSERT_EQ(attachMap3d(m, nx, ny, nz, 1, kSpacing, kOffset, 9, dose.data()), 0);
  std::string path = dir.file("sparse.m3d");
  // With a background of 0.0 the zeros of dose are left out of the file and restored on read.
  ASSERT_EQ(map3d_write_Deflate1(path.c_str(), m, 0.0), 0);
  std::string bytes = readFile(path);
  // A few short runs among 1000 values make the sparse file smaller than the 4064-byte dense one.
  EXPECT_LT(bytes.size(), 64 + 4 * dose.size());
  // Offset 50 holds the coding: 2 for deflate1 and 1 for dense.
  EXPECT_EQ(bytes[50], 2);  // deflate1 coding
  StructMap3d back;
  std::vector<float> got;
  ASSERT_EQ(readBack(path, back, got), 0);
  expectSameGeometry(back, nx, ny, nz, 1, 9);
  EXPECT_EQ(got, dose);

  // A non-zero background, int32 elements.
  std::vector<int32_t> labels(nx * ny * nz, -3);
  labels[0] = 4;
  labels[998] = 5;
  ASSERT_EQ(attachMap3d(m, nx, ny, nz, 1, kSpacing, kOffset, getDatatype("int32"), labels.data()), 0);
  ASSERT_EQ(map3d_write_Deflate1(path.c_str(), m, -3.0), 0);
  std::vector<int32_t> gotLabels;
  ASSERT_EQ(readBack(path, back, gotLabels), 0);
  EXPECT_EQ(gotLabels, labels);

  // Nothing equals the background: the dense coding is smaller, written with a message.
  std::vector<float> busy(nx * ny * nz, 1.f);
  ASSERT_EQ(attachMap3d(m, nx, ny, nz, 1, kSpacing, kOffset, 9, busy.data()), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(map3d_write_Deflate1(path.c_str(), m, 0.0), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(path), std::string::npos);
  bytes = readFile(path);
  EXPECT_EQ(bytes.size(), 64 + 4 * busy.size());
  // Coding byte 1 confirms the fallback to dense.
  EXPECT_EQ(bytes[50], 1);
  ASSERT_EQ(readBack(path, back, got), 0);
  EXPECT_EQ(got, busy);
}

// attachMap3d returns 2 for a type id outside 1 to 10 and 1 for a zero dimension. The writers
// return 1 when the file cannot be created, 2 when data is null or count disagrees with the
// dimensions, and 3 when writing fails.
TEST(Map3d, WriterCodes) {
  TempDir dir;
  float v[2] = {1.f, 2.f};
  StructMap3d m;
  EXPECT_EQ(attachMap3d(m, 2, 1, 1, 1, kSpacing, kOffset, 11, v), 2);
  EXPECT_EQ(attachMap3d(m, 2, 1, 1, 1, kSpacing, kOffset, 0, v), 2);
  EXPECT_EQ(attachMap3d(m, 0, 1, 1, 1, kSpacing, kOffset, 9, v), 1);
  ASSERT_EQ(attachMap3d(m, 2, 1, 1, 1, kSpacing, kOffset, 9, v), 0);
  // The folder does not exist, so opening fails; neither writer creates it.
  EXPECT_EQ(map3d_write(dir.file("no/such/dir/x.m3d").c_str(), m), 1);
  EXPECT_EQ(map3d_write_Deflate1(dir.file("no/such/dir/x.m3d").c_str(), m, 0.0), 1);
  StructMap3d broken = m;
  broken.data = nullptr;
  EXPECT_EQ(map3d_write(dir.file("x.m3d").c_str(), broken), 2);
  broken = m;
  // A 2 x 1 x 1 grid with one component has count 2, so 5 disagrees.
  broken.count = 5;
  EXPECT_EQ(map3d_write(dir.file("x.m3d").c_str(), broken), 2);
  // On Linux /dev/full opens, but every write to it fails for lack of space, which the writer
  // reports as 3.
  EXPECT_EQ(map3d_write("/dev/full", m), 3);
}

// A dense float map of 2 x 2 x 1 with the given header edits applied.
std::string denseFile(void (*edit)(StructMap3d&), size_t dataBytes = 16) {
  StructMap3d m;
  float v[4] = {1, 2, 3, 4};
  attachMap3d(m, 2, 2, 1, 1, kSpacing, kOffset, 9, v);
  if (edit) edit(m);
  // The header bytes are the first 64 bytes of StructMap3d itself, so its leading fields must
  // follow the file layout, and an edit to m becomes a byte edit in the file.
  std::string bytes(reinterpret_cast<const char*>(&m), 64);
  std::string data(reinterpret_cast<const char*>(v), 16);
  // The 16 data bytes are cut to dataBytes or padded with 0x7f, which gives files that are too
  // short or too long.
  data.resize(dataBytes, '\x7f');
  return bytes + data;
}

TEST(Map3d, BadFilesGiveTheirCodes) {
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  // Negative counts whose product is positive are still refused, and counts whose product is far
  // beyond the file's size are reported as short data.
  const std::vector<Case> cases = {
      {"good", denseFile(nullptr), map3dOK},
      {"short header", denseFile(nullptr).substr(0, 63), map3dShortHeader},
      {"empty", "", map3dShortHeader},
      {"leading magic", denseFile([](StructMap3d& m) { m.magic[0] = 'X'; }), map3dBadMagic},
      {"trailing magic", denseFile([](StructMap3d& m) { m.magic2[3] = 'x'; }), map3dBadMagic},
      {"one byte short", denseFile(nullptr, 15), map3dShortData},
      {"no data", denseFile(nullptr, 0), map3dShortData},
      {"one byte more", denseFile(nullptr, 17), map3dExtraData},
      {"nx zero", denseFile([](StructMap3d& m) { m.nx = 0; }), map3dNoElements},
      {"two negative counts", denseFile([](StructMap3d& m) { m.nx = -2, m.ny = -2; }), map3dNoElements},
      {"components zero", denseFile([](StructMap3d& m) { m.ncomp = 0; }), map3dBadComponents},
      {"unknown type", denseFile([](StructMap3d& m) { std::memcpy(m.datatype, "re16", 4); }), map3dUnknownType},
      {"huge counts", denseFile([](StructMap3d& m) { m.nx = m.ny = m.nz = 2000000000; }), map3dShortData},
      {"bytes 48 to 59 ignored for dense", denseFile([](StructMap3d& m) { std::memset(m.coding, 0x55, 12); }), map3dOK},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.file("bad.m3d");
    writeFile(path, c.bytes);
    StructMap3d m;
    std::memset(&m, 0, sizeof m);
    EXPECT_EQ(map3d_read(path.c_str(), m), c.code) << c.name;
    if (c.code == 0) {
      // The fourth float of the good file is 4, which shows that the data was read from just after
      // the header.
      EXPECT_EQ(static_cast<float*>(m.data)[3], 4.f);
      delete[] static_cast<char*>(m.data);
    } else {
      EXPECT_EQ(m.data, nullptr) << c.name;
      // Each failure code has a message of its own, not the fallback text for unknown codes.
      EXPECT_STRNE(map3d_readError(c.code), "unknown map3d error");
    }
  }
  StructMap3d m;
  // The full reader and the header-only loadHeader report a missing file with the same code.
  EXPECT_EQ(map3d_read("/nonexistent/none.m3d", m), map3dCannotOpen);
  EXPECT_EQ(loadHeader("/nonexistent/none.m3d", m), map3dCannotOpen);
}

TEST(Map3d, CorruptSparseFilesAreRefused) {
  TempDir dir;
  std::vector<float> dose(64, 0.f);
  dose[10] = 1.f;
  dose[40] = 2.f;
  StructMap3d m;
  attachMap3d(m, 4, 4, 4, 1, kSpacing, kOffset, 9, dose.data());
  std::string path = dir.file("s.m3d");
  ASSERT_EQ(map3d_write_Deflate1(path.c_str(), m, 0.0), 0);
  // good is 108 bytes: the 64-byte header, a 4-byte background, then two runs of 20 bytes each
  // (8-byte start, 8-byte length, one 4-byte value), for dose[10] and dose[40].
  const std::string good = readFile(path);
  // Layout: header, background (4), run 1 at 68: start, length, value; run 2 at 88.
  auto patchU64 = [&](size_t at, uint64_t value) {
    std::string b = good;
    std::memcpy(&b[at], &value, 8);
    return b;
  };
  // The same file declaring a grid of nx x 2^20 x 2^10 voxels of 4 bytes: a few bytes on disk asking for
  // terabytes, or for just more than this machine's memory, are refused before anything is allocated.
  auto hugeGrid = [&](int32_t nx) {
    std::string b = good;
    const int32_t dims[3] = {nx, 1 << 20, 1 << 10};
    // Overwrites nx, ny and nz, which sit as three int32 values just after the leading magic.
    std::memcpy(&b[4], dims, sizeof dims);
    return b;
  };
  // 2^20 * 2^10 voxels of 4 bytes give 4 GiB for each unit of nx.
  const uint64_t perPlane = uint64_t(4) << 30;  // bytes per unit of nx
  const uint64_t memory = brix::getTotalSystemMemory();
  // One 4 GiB unit more than the total memory, capped at 2^20; when the memory size is 0 the 4 TiB
  // value 1024 is used again.
  const int32_t justAboveMemory =
      memory > 0 ? static_cast<int32_t>(std::min<uint64_t>(memory / perPlane + 1, 1 << 20)) : 1024;
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  // A run 2 starting at 64 goes past the 64-voxel grid, and one starting at 5 comes before run 1
  // at 10. A length of 0 at offset 76 makes an empty run, and a length of 3 asks for two more
  // values than the file holds. A run count of 1000 or 1 at offset 52 misstates how many runs
  // follow.
  const std::vector<Case> cases = {
      {"good", good, map3dOK},
      {"run past the grid", patchU64(88, 64), map3dBadSparseCoding},
      {"runs out of order", patchU64(88, 5), map3dBadSparseCoding},
      {"empty run", patchU64(76, 0), map3dBadSparseCoding},
      {"run longer than the file", patchU64(76, 3), map3dShortData},
      {"more runs than the file holds", patchU64(52, 1000), map3dShortData},
      {"fewer runs than the file holds", patchU64(52, 1), map3dExtraData},
      {"truncated", good.substr(0, good.size() - 1), map3dShortData},
      {"trailing byte", good + "x", map3dExtraData},
      {"grid of 4 TiB", hugeGrid(1024), map3dGridTooLarge},
      {"grid just above the memory", hugeGrid(justAboveMemory), map3dGridTooLarge},
  };
  for (const Case& c : cases) {
    writeFile(path, c.bytes);
    StructMap3d back;
    EXPECT_EQ(map3d_read(path.c_str(), back), c.code) << c.name;
    // On success the test owns the buffer and frees it; on failure no buffer is left behind.
    if (c.code == 0) delete[] static_cast<char*>(back.data);
    else EXPECT_EQ(back.data, nullptr) << c.name;
  }
}

}  // namespace
