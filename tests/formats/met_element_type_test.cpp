/*
 * Checks the MetaImage element-type helpers. Name lookup gives each MET_ name an index and a byte
 * size, dataTypeString maps a C++ type to its name, and bufferConvert converts count elements from
 * one typed buffer into another. The conversion cases show truncation toward zero from float to
 * integer, wrap-around when integers narrow, sign or zero extension when they widen, and infinity
 * or zero for doubles out of float range. Unknown type names and a zero count leave the
 * destination as it was.
 */
#include "formats/met_element_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

template <typename S, typename D>
std::vector<D> convert(const std::vector<S>& in, const char* from, const char* to) {
  // The output is filled with 77 first, so any entry that bufferConvert does not write shows up in
  // the result.
  std::vector<D> out(in.size(), D(77));
  brix::bufferConvert(in.data(), from, out.data(), to, in.size());
  return out;
}

TEST(MetElementType, NamesSizesAndTypeStrings) {
  const char* names[] = {"MET_CHAR",   "MET_SHORT", "MET_INT",   "MET_LONG",  "MET_UCHAR",
                         "MET_USHORT", "MET_UINT",  "MET_ULONG", "MET_FLOAT", "MET_DOUBLE"};
  // Sizes in bytes, in the same order as names, which is also the index order.
  const int sizes[] = {1, 2, 4, 8, 1, 2, 4, 8, 4, 8};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(brix::metElementTypeIndex(names[i]), i);
    EXPECT_EQ(brix::metElementSize(names[i]), sizes[i]) << names[i];
  }
  // Lookup is exact: lower case or a trailing blank gives size 0.
  EXPECT_EQ(brix::metElementSize("met_short"), 0);
  EXPECT_EQ(brix::metElementSize("MET_SHORT "), 0);
  EXPECT_EQ(brix::dataTypeString<short>(), "MET_SHORT");
  EXPECT_EQ(brix::dataTypeString<float>(), "MET_FLOAT");
  EXPECT_EQ(brix::dataTypeString<uint64_t>(), "MET_ULONG");
  EXPECT_EQ(brix::dataTypeString<bool>(), "UNKNOWN");
}

TEST(MetElementType, ConversionTable) {
  EXPECT_EQ((convert<int16_t, float>({-32768}, "MET_SHORT", "MET_FLOAT"))[0], -32768.f);
  // Float to short truncates toward zero: 255.9 becomes 255, -1.5 becomes -1 and -0.5 becomes 0.
  EXPECT_EQ((convert<float, int16_t>({255.9f, -1.5f, 300.7f, -0.5f}, "MET_FLOAT", "MET_SHORT")),
            (std::vector<int16_t>{255, -1, 300, 0}));
  EXPECT_EQ((convert<uint8_t, float>({0, 255, 1}, "MET_UCHAR", "MET_FLOAT")), (std::vector<float>{0.f, 255.f, 1.f}));
  // 1e300 overflows float to infinity, and 1e-50 underflows to 0.
  auto f = convert<double, float>({1e300, 1e-50, 0.1}, "MET_DOUBLE", "MET_FLOAT");
  EXPECT_TRUE(std::isinf(f[0]));
  EXPECT_EQ(f[1], 0.f);
  EXPECT_EQ(f[2], 0.1f);
  // 2^64 - 1 rounds to the nearest double, 2^64.
  EXPECT_EQ((convert<uint64_t, double>({~uint64_t(0)}, "MET_ULONG", "MET_DOUBLE"))[0], 18446744073709551616.0);
  // Narrowing wraps modulo 2^16: 70000 - 65536 = 4464, and -1 becomes 65535.
  EXPECT_EQ((convert<int32_t, uint16_t>({70000, -1}, "MET_INT", "MET_USHORT")), (std::vector<uint16_t>{4464, 65535}));
  // 300 wraps to 300 - 256 = 44.
  EXPECT_EQ((convert<int16_t, int8_t>({300}, "MET_SHORT", "MET_CHAR"))[0], 44);
  EXPECT_EQ((convert<int16_t, uint8_t>({-1}, "MET_SHORT", "MET_UCHAR"))[0], 255);
  EXPECT_EQ((convert<uint16_t, int16_t>({65535}, "MET_USHORT", "MET_SHORT"))[0], -1);
  // 2^31 - 1 rounds up to the float 2^31.
  EXPECT_EQ((convert<int32_t, float>({2147483647}, "MET_INT", "MET_FLOAT"))[0], 2147483648.f);
  // Widening sign-extends a signed char and zero-extends an unsigned one.
  EXPECT_EQ((convert<int8_t, int64_t>({-5}, "MET_CHAR", "MET_LONG"))[0], -5);
  EXPECT_EQ((convert<uint8_t, int64_t>({250}, "MET_UCHAR", "MET_LONG"))[0], 250);
}

TEST(MetElementType, SameTypeKeepsBytesAndUnknownNamesWriteNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A quiet NaN carrying a payload, checked bit for bit below to show that a same-type conversion
  // copies the bytes.
  uint32_t pattern = 0x7fc01234u;
  float odd;
  std::memcpy(&odd, &pattern, 4);
  auto same = convert<float, float>({nan, odd, 2.5f}, "MET_FLOAT", "MET_FLOAT");
  uint32_t back;
  std::memcpy(&back, &same[1], 4);
  EXPECT_EQ(back, pattern);
  EXPECT_EQ(same[2], 2.5f);
  // An unrecognised name on either side leaves every output at 77.
  for (const char* bad : {"met_short", "MET_SHORT ", "UNKNOWN", ""}) {
    EXPECT_EQ((convert<int16_t, float>({1, 2}, bad, "MET_FLOAT")), (std::vector<float>{77.f, 77.f})) << bad;
    EXPECT_EQ((convert<int16_t, float>({1, 2}, "MET_SHORT", bad)), (std::vector<float>{77.f, 77.f})) << bad;
  }
  std::vector<float> out{9.f};
  int16_t in = 3;
  // A count of 0 writes nothing, so out keeps 9.
  brix::bufferConvert(&in, "MET_SHORT", out.data(), "MET_FLOAT", 0);
  EXPECT_EQ(out[0], 9.f);
}

TEST(MetElementType, UnalignedBuffers) {
  // An offset of one byte misaligns both buffers for double and int32; the values must still
  // convert, truncating toward zero.
  unsigned char src[1 + 3 * sizeof(double)];
  double vals[3] = {1.25, -7.75, 1e6};
  std::memcpy(src + 1, vals, sizeof vals);
  unsigned char dst[1 + 3 * sizeof(int32_t)];
  brix::bufferConvert(src + 1, "MET_DOUBLE", dst + 1, "MET_INT", 3);
  int32_t got[3];
  std::memcpy(got, dst + 1, sizeof got);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[1], -7);
  EXPECT_EQ(got[2], 1000000);
}

}  // namespace
