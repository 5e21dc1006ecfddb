// CRC-32 checksum (reflected polynomial 0xEDB88320, the checksum of zlib, gzip and PNG), used to tag the
// content of material records and physics tables.
#pragma once

#include <array>
#include <cstdint>

namespace brix {

namespace detail {
//! Entry n: n put through eight steps of "shift right by one, XOR 0xEDB88320 if the bit shifted out was 1".
constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    table[n] = c;
  }
  return table;
}
}  // namespace detail

//! The 256-entry lookup table of the reflected polynomial 0xEDB88320 (constant data).
inline constexpr std::array<uint32_t, 256> crc_table = detail::makeCrcTable();
static_assert(crc_table[1] == 0x77073096u, "standard CRC-32 table");

//! CRC-32 of the len bytes at buf, continued from the checksum crc of the bytes before them (start with 0):
//! crc32(crc32(0, A), B) == crc32(0, A followed by B). A null buffer gives 0; len <= 0 returns crc unchanged.
//! Stateless and thread-safe.
unsigned int crc32(unsigned int crc, const char* buf, int len);

}  // namespace brix
