/*
 * Checks brix::crc32 and its crc_table against the standard check value, against a bitwise loop
 * computed byte by byte, and on edge inputs: a null pointer, zero and negative lengths, and a CRC
 * carried from one call into the next.
 */
#include "formats/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bitwise CRC-32 (no table), the reference the table-driven version is checked against.
unsigned int referenceCrc32(const std::string& s) {
  // The register starts at all ones and is inverted at the end, so an empty string gives 0.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    // Eight shifts per byte; when the bit shifted out is 1 the constant is folded in.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(Crc32, StandardCheckValueAndTable) {
  const std::string s = "123456789";
  EXPECT_EQ(brix::crc32(0, s.data(), 9), 0xCBF43926u);  // the published CRC-32 check value
  EXPECT_EQ(brix::crc_table[1], 0x77073096u);
  EXPECT_EQ(brix::crc_table[255], 0x2D02EF8Du);
}

TEST(Crc32, NullEmptyAndChaining) {
  // A null buffer gives 0 whatever the seed, while a zero or negative length gives the seed back
  // unchanged.
  EXPECT_EQ(brix::crc32(0x1234u, nullptr, 5), 0u);
  EXPECT_EQ(brix::crc32(0x1234u, "abc", 0), 0x1234u);
  EXPECT_EQ(brix::crc32(0x1234u, "abc", -3), 0x1234u);
  const std::string s = "The quick brown fox jumps over the lazy dog";
  const unsigned int whole = brix::crc32(0, s.data(), static_cast<int>(s.size()));
  EXPECT_EQ(whole, 0x414FA339u);
  // Every cut from 0 to 43 bytes is tried: the CRC of the first part, passed as the seed for the
  // rest, must equal the CRC of the whole string.
  for (size_t cut = 0; cut <= s.size(); ++cut) {
    unsigned int a = brix::crc32(0, s.data(), static_cast<int>(cut));
    EXPECT_EQ(brix::crc32(a, s.data() + cut, static_cast<int>(s.size() - cut)), whole) << "cut at " << cut;
  }
}

TEST(Crc32, ShortBuffersMatchBitwiseReference) {
  // The string is split after \x7f because a hex escape runs on through any following hex digits,
  // and 'a' is one.
  const char raw[] = "\x00\xff\x10zq\x80\x7f" "abcdefghij";
  // sizeof raw - 1 drops the terminator, and the length constructor keeps the embedded zero byte.
  const std::string bytes(raw, sizeof raw - 1);
  for (size_t n = 1; n <= 16; ++n) {
    std::string s = bytes.substr(0, n);
    EXPECT_EQ(brix::crc32(0, s.data(), static_cast<int>(n)), referenceCrc32(s)) << n << " bytes";
  }
}

}  // namespace
