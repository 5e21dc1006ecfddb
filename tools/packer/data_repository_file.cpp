/*
 * Writes and reads the packed repository container that the header lays out. Packing reads each
 * source file whole, builds the complete image in memory, then writes it in one piece through
 * writeFileWhole. Reading takes two steps: readDataRepositoryIndex decodes the index and checks it
 * against the file size, then readDataRepositoryEntry seeks to one entry's offset taken from that
 * index. All integers pass through appendU32 and decodeU32, which fix little-endian order whatever
 * the host's byte order.
 */
#include "packer/data_repository_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "core/atomic_file.h"

namespace brix {

namespace {

// Emits the low byte first, so 0x01020304 becomes the bytes 04 03 02 01; decodeU32 is its inverse.
void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>((v >> (8 * k)) & 0xFFu));
}

// Assembles four bytes low byte first; the caller must supply four readable bytes.
uint32_t decodeU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Seeks to the end to learn the size and refuses anything above the uint32 range, since entry
// sizes are stored as uint32; it then rewinds and reads everything in one call.
std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataRepositoryError("cannot open '" + path + "' for reading");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw DataRepositoryError("cannot determine the size of '" + path + "'");
  if (static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max())
    throw DataRepositoryError("'" + path + "' is larger than 4 GiB, too large for a repository entry");
  in.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // An empty file skips the read and yields an empty vector, which packs as a zero-length entry.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
    throw DataRepositoryError("cannot read '" + path + "'");
  return bytes;
}

// Reads exactly n bytes at the current position or throws, naming what was being read.
void readExact(std::ifstream& in, uint8_t* dst, uint64_t n, const std::string& path, const std::string& what) {
  // A zero-length request returns before touching the stream, so empty names and entries cost
  // nothing.
  if (n == 0) return;
  if (!in.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n)))
    throw DataRepositoryError("data repository '" + path + "' is truncated: cannot read " + what);
}

}  // namespace

// Table-driven CRC-32: the 256-entry table is built once, on the first call, by running each byte
// value through eight shift-and-XOR steps, and each input byte then costs one lookup. An empty
// input leaves crc at 0xFFFFFFFF, so the result is 0.
uint32_t dataRepositoryCrc32(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> buildDataRepositoryImage(const std::vector<std::string>& names,
                                              const std::vector<std::vector<uint8_t>>& blobs,
                                              const std::vector<std::string>& texts) {
  // The three vectors are parallel: entry i is names[i], blobs[i] and texts[i].
  if (names.size() != blobs.size() || names.size() != texts.size())
    throw DataRepositoryError("data repository: names, entries and texts differ in number");
  // The count is written where the reader expects an int32, so it must stay non-negative when read
  // back.
  if (names.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw DataRepositoryError("data repository: too many entries");
  // indexSize starts at 4 for the count, then adds per entry a 4-byte length, the name bytes,
  // three 4-byte words (size, offset, CRC) and the 32-byte text field. For a single entry named
  // "ab" that is 4 + 4 + 2 + 12 + 32 = 54, so its data starts at offset 54.
  std::set<std::string> seen;
  uint64_t indexSize = 4;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name.empty()) throw DataRepositoryError("data repository: entry " + std::to_string(i + 1) + " has an empty name");
    if (name.find('\0') != std::string::npos)
      throw DataRepositoryError("data repository: entry name '" + name + "' contains a NUL byte");
    if (!seen.insert(name).second)
      throw DataRepositoryError("data repository: entry name '" + name + "' is given twice");
    indexSize += 4 + name.size() + 3 * 4 + kDataRepositoryTextLength;
  }
  uint64_t total = indexSize;
  for (const auto& b : blobs) total += b.size();
  // Every offset and size must fit in uint32, so the whole image, index included, may not exceed
  // 4294967295 bytes.
  if (total > std::numeric_limits<uint32_t>::max())
    throw DataRepositoryError("data repository: " + std::to_string(total) +
                              " bytes do not fit the 32-bit offsets of the format (4 GiB at most)");

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total));
  // Sections follow the header's order: the count, all names, all sizes, all offsets, all CRCs,
  // all text fields, then the data.
  appendU32(out, static_cast<uint32_t>(names.size()));
  for (const auto& name : names) {
    appendU32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
  }
  for (const auto& b : blobs) appendU32(out, static_cast<uint32_t>(b.size()));
  // Offsets start where the index ends and advance by each blob's size, so entries sit back to
  // back in index order.
  uint64_t offset = indexSize;
  for (const auto& b : blobs) {
    appendU32(out, static_cast<uint32_t>(offset));
    offset += b.size();
  }
  for (const auto& b : blobs) appendU32(out, dataRepositoryCrc32(b.data(), b.size()));
  for (const auto& t : texts) {
    // Zero-initialised, so a shorter text is NUL-padded; a text of 32 or more characters is cut to
    // exactly 32 bytes with no terminator, which the reader's strnlen accepts.
    std::array<uint8_t, kDataRepositoryTextLength> field{};
    std::memcpy(field.data(), t.data(), std::min(t.size(), kDataRepositoryTextLength));
    out.insert(out.end(), field.begin(), field.end());
  }
  for (const auto& b : blobs) out.insert(out.end(), b.begin(), b.end());
  return out;
}

void packDataRepository(const std::string& outPath, const std::vector<DataRepositorySource>& sources) {
  std::vector<std::string> names, texts;
  std::vector<std::vector<uint8_t>> blobs;
  for (const auto& s : sources) {
    names.push_back(s.name);
    blobs.push_back(readWholeFile(s.path));
    // The text field keeps the source's base name (at most 31 characters, so it stays NUL-terminated).
    texts.push_back(std::filesystem::path(s.path).filename().string().substr(0, kDataRepositoryTextLength - 1));
  }
  // The image is built completely before writing, so an unreadable source or an oversized image
  // throws before outPath is touched.
  const std::vector<uint8_t> image = buildDataRepositoryImage(names, blobs, texts);

  // Written whole through a temporary file, or straight into a device such as /dev/null.
  const std::string error =
      writeFileWhole(outPath, std::string(reinterpret_cast<const char*>(image.data()), image.size()));
  // writeFileWhole reports failure through a non-empty message string, which is turned here into
  // the one exception type callers catch.
  if (!error.empty()) throw DataRepositoryError("cannot write '" + outPath + "': " + error);
}

// Validates in order the entry count, each name length, the fixed-size arrays and finally each
// entry extent, each against the bytes still left. A corrupt index therefore ends in
// DataRepositoryError rather than a huge allocation or a read past the end.
DataRepositoryIndex readDataRepositoryIndex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataRepositoryError("cannot open data repository '" + path + "'");
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0) throw DataRepositoryError("cannot determine the size of data repository '" + path + "'");
  in.seekg(0, std::ios::beg);
  DataRepositoryIndex idx;
  idx.fileSize = static_cast<uint64_t>(end);

  uint8_t word[4];
  readExact(in, word, 4, path, "the entry count");
  // Read as signed to match the writer's int32; a word of 0x80000000 or more reads as negative and
  // is refused.
  const int32_t n = static_cast<int32_t>(decodeU32(word));
  if (n < 0) throw DataRepositoryError("data repository '" + path + "' declares a negative entry count");
  // Every entry needs at least 4 + 1 + 12 + 32 index bytes: a count the file cannot hold is refused before
  // anything is allocated.
  if (static_cast<uint64_t>(n) * (4 + 1 + 12 + kDataRepositoryTextLength) > idx.fileSize - 4)
    throw DataRepositoryError("data repository '" + path + "' declares " + std::to_string(n) +
                              " entries, more than its " + std::to_string(idx.fileSize) + " bytes can hold");
  // pos tracks the stream position so that each declared length can be compared with the bytes
  // remaining.
  uint64_t pos = 4;
  for (int32_t i = 0; i < n; ++i) {
    readExact(in, word, 4, path, "the length of name " + std::to_string(i + 1));
    const uint32_t len = decodeU32(word);
    pos += 4;
    if (len > idx.fileSize - pos)
      throw DataRepositoryError("data repository '" + path + "': name " + std::to_string(i + 1) +
                                " declares " + std::to_string(len) + " bytes, past the end of the file");
    std::string name(len, '\0');
    readExact(in, reinterpret_cast<uint8_t*>(name.data()), len, path, "name " + std::to_string(i + 1));
    pos += len;
    name.resize(std::strlen(name.c_str()));  // a name ends at its first NUL byte
    idx.names.push_back(std::move(name));
  }
  // Sizes, offsets, CRCs and text fields form one block of n × 44 bytes, read in a single call and
  // then split: sizes at 4i, offsets at 4(n+i), CRCs at 4(2n+i), texts from 12n.
  const uint64_t arraysSize = static_cast<uint64_t>(n) * (12 + kDataRepositoryTextLength);
  if (arraysSize > idx.fileSize - pos)
    throw DataRepositoryError("data repository '" + path + "' is truncated: its index is cut short");
  std::vector<uint8_t> arrays(static_cast<size_t>(arraysSize));
  readExact(in, arrays.data(), arraysSize, path, "the index arrays");
  const size_t un = static_cast<size_t>(n);
  for (size_t i = 0; i < un; ++i) idx.sizes.push_back(decodeU32(&arrays[4 * i]));
  for (size_t i = 0; i < un; ++i) idx.offsets.push_back(decodeU32(&arrays[4 * (un + i)]));
  for (size_t i = 0; i < un; ++i) idx.crcs.push_back(decodeU32(&arrays[4 * (2 * un + i)]));
  for (size_t i = 0; i < un; ++i) {
    const char* field = reinterpret_cast<const char*>(&arrays[12 * un + kDataRepositoryTextLength * i]);
    idx.texts.emplace_back(field, strnlen(field, kDataRepositoryTextLength));
  }
  // The sum is taken in 64 bits so offset + size cannot wrap, and an entry reaching past the end
  // is caught here rather than when its bytes are read.
  for (size_t i = 0; i < un; ++i) {
    if (static_cast<uint64_t>(idx.offsets[i]) + idx.sizes[i] > idx.fileSize)
      throw DataRepositoryError("data repository '" + path + "': entry '" + idx.names[i] +
                                "' lies past the end of the file");
  }
  return idx;
}

// Opens the file afresh on each call and takes position and length from the index; the stored CRC
// is not compared with the bytes read.
std::vector<uint8_t> readDataRepositoryEntry(const std::string& path, const DataRepositoryIndex& index, size_t i) {
  if (i >= index.names.size())
    throw DataRepositoryError("data repository '" + path + "' has no entry number " + std::to_string(i + 1));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataRepositoryError("cannot open data repository '" + path + "'");
  in.seekg(static_cast<std::streamoff>(index.offsets[i]), std::ios::beg);
  std::vector<uint8_t> bytes(index.sizes[i]);
  readExact(in, bytes.data(), bytes.size(), path, "entry '" + index.names[i] + "'");
  return bytes;
}

}  // namespace brix
