/*
 * Converts stopping-power table records to the little-endian byte layout described in the header,
 * and parses that layout back. Encoding writes every field through putU32, putF32 and putText.
 * Decoding walks the bytes with one Reader, which keeps a single cursor and checks each read
 * against the bytes left. Any malformed input throws DEdsTableError prefixed with the label. A
 * decode succeeds only if it uses up the whole buffer.
 */
#include "stopping_power/dEds_table_file.h"

#include <cstring>

namespace brix {

namespace {

// Shifts out the lowest byte first, so the output is little-endian whatever the host's byte order.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>((v >> (8 * k)) & 0xFFu));
}

// Copies the float's bit pattern unchanged, so f32 on decode restores exactly the stored value.
void putF32(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(out, v);
}

// Writes a length prefix and then the raw bytes, with no terminator; encodeDEdsTableFile has
// already refused lengths above 63.
void putText(std::vector<uint8_t>& out, const std::string& s) {
  putU32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

class Reader {
 public:
  // Holds references to the bytes and the label, so both must outlive the Reader.
  Reader(const std::vector<uint8_t>& b, const std::string& label) : b_(b), label_(label) {}
  size_t left() const { return b_.size() - pos_; }
  uint32_t u32(const std::string& what) {
    need(4, what);
    const uint8_t* p = &b_[pos_];
    pos_ += 4;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  int32_t i32(const std::string& what) { return static_cast<int32_t>(u32(what)); }
  float f32(const std::string& what) {
    const uint32_t v = u32(what);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  // The length is checked before need(), and the string is cut at its first NUL. A length of 5
  // over "ab\0cd" gives "ab" but still consumes all 5 bytes.
  std::string text(const std::string& what) {
    const int32_t len = i32("the length of " + what);
    if (len < 0 || static_cast<size_t>(len) > kDEdsMaxTextLength)
      fail(what + " has length " + std::to_string(len) + " (0 to 63 allowed)");
    need(static_cast<size_t>(len), what);
    std::string s(reinterpret_cast<const char*>(&b_[pos_]), static_cast<size_t>(len));
    pos_ += static_cast<size_t>(len);
    s.resize(std::strlen(s.c_str()));  // read up to the first NUL
    return s;
  }
  [[noreturn]] void fail(const std::string& msg) const { throw DEdsTableError(label_ + ": " + msg); }
  // Only checks and never advances; every read calls it first, so pos_ cannot pass the end.
  void need(size_t n, const std::string& what) const {
    if (left() < n) fail("truncated: " + what + " needs " + std::to_string(n) + " bytes, " + std::to_string(left()) + " left");
  }

 private:
  const std::vector<uint8_t>& b_;
  const std::string& label_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<uint8_t> encodeDEdsTableFile(const std::vector<DEdsTableRecord>& records) {
  std::vector<uint8_t> out;
  putU32(out, static_cast<uint32_t>(records.size()));
  for (const auto& r : records) {
    const std::string id = "table " + r.material + "/" + r.tag;
    if (r.material.size() > kDEdsMaxTextLength || r.tag.size() > kDEdsMaxTextLength)
      throw DEdsTableError(id + ": material ID or tag longer than 63 bytes");
    // The format stores one point count for both arrays, so their sizes must match.
    if (r.energies.size() != r.dEds.size() || r.energies.size() < 2)
      throw DEdsTableError(id + ": needs at least two points and as many stopping powers as energies");
    putText(out, r.material);
    putText(out, r.tag);
    putF32(out, r.rho);
    putF32(out, r.Ipot);
    putF32(out, r.ZoverA);
    putU32(out, static_cast<uint32_t>(r.energies.size()));
    for (float e : r.energies) putF32(out, e);
    for (float s : r.dEds) putF32(out, s);
  }
  return out;
}

std::vector<DEdsTableRecord> decodeDEdsTableFile(const std::vector<uint8_t>& bytes, const std::string& label) {
  Reader in(bytes, label);
  // Read as signed: a count with the top bit set becomes negative and is refused.
  const int32_t count = in.i32("the record count");
  // A record takes at least 4 + 4 + 12 + 4 bytes: a count the bytes cannot hold is refused before allocating.
  if (count < 0 || static_cast<uint64_t>(count) * 24 > in.left())
    in.fail("declares " + std::to_string(count) + " records, which " + std::to_string(bytes.size()) + " bytes cannot hold");
  std::vector<DEdsTableRecord> records;
  records.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const std::string rec = "record " + std::to_string(i + 1);
    DEdsTableRecord r;
    r.material = in.text(rec + " material name");
    r.tag = in.text(rec + " tag");
    r.rho = in.f32(rec + " rho");
    r.Ipot = in.f32(rec + " Ipot");
    r.ZoverA = in.f32(rec + " ZoverA");
    const int32_t n = in.i32(rec + " point count");
    // Each point takes 8 bytes, an energy and a stopping power. For example, n = 100 needs 800
    // bytes left before resize allocates.
    if (n < 0 || static_cast<uint64_t>(n) * 8 > in.left())
      in.fail(rec + " (" + r.material + ", " + r.tag + ") declares " + std::to_string(n) +
              " points, more than the bytes left can hold");
    r.energies.resize(static_cast<size_t>(n));
    r.dEds.resize(static_cast<size_t>(n));
    for (auto& e : r.energies) e = in.f32(rec + " energies");
    for (auto& s : r.dEds) s = in.f32(rec + " stopping powers");
    records.push_back(std::move(r));
  }
  // Trailing bytes are treated as corruption, not ignored.
  if (in.left() != 0) in.fail(std::to_string(in.left()) + " unexpected bytes after the last record");
  return records;
}

}  // namespace brix
