#include "formats/crc32.h"

namespace brix {

unsigned int crc32(unsigned int crc, const char* buf, int len) {
  if (buf == nullptr) return 0;
  if (len <= 0) return crc;
  uint32_t c = ~static_cast<uint32_t>(crc);
  const auto* p = reinterpret_cast<const unsigned char*>(buf);
  auto step = [&c](unsigned char b) { c = crc_table[(c ^ b) & 0xFFu] ^ (c >> 8); };
  // Eight bytes per pass of the main loop, then the tail one byte at a time.
  int n = len;
  while (n >= 8) {
    step(p[0]), step(p[1]), step(p[2]), step(p[3]);
    step(p[4]), step(p[5]), step(p[6]), step(p[7]);
    p += 8;
    n -= 8;
  }
  while (n-- > 0) step(*p++);
  return ~c;
}

}  // namespace brix
