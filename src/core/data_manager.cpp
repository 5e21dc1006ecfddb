/*
 * Reads the index of a binary data repository and serves its entries by name, as text or as
 * in-memory buffers. tryInit parses a little-endian layout: an entry count, each name as a length
 * and its bytes, then arrays of 32-bit sizes, offsets and auxiliary words, and a 32-byte text
 * field per entry. It checks each length against the file size. Entry bytes stay on disk until
 * getTextFile or getBinaryFile reads them; BufferObject then offers fread- and fseek-like access
 * to a loaded entry.
 */
#include "core/data_manager.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>

#include "core/colors.h"
#include "core/fatal_error.h"

namespace brix {

namespace {

constexpr std::uint64_t kTextFieldLength = 32;  //!< bytes of each entry's text field

// Builds the value from the bytes in little-endian order, whatever the host order: bytes 01 02 00
// 00 give 513.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Bytes a read or write of count items of itemSize bytes moves when left bytes remain: all of them, or what
// is left when they do not fit (none for an empty request). itemSize * count may overflow: compared against
// what is left without multiplying past it.
std::uint64_t bytesToMove(std::uint64_t left, std::uint64_t itemSize, std::uint64_t count) {
  // An empty request moves nothing, which also keeps the division below from dividing by zero.
  if (itemSize == 0 || count == 0) return 0;
  // With 10 bytes left and 4-byte items, count 2 passes 2 <= 2 and moves 8 bytes. Count 3 fails
  // the test and moves all 10, a partial item included.
  if (count <= left / itemSize) return std::min(left, itemSize * count);
  return left;
}

// Flushes standard output first so the error follows what was already printed, then ends the
// process with kExitErrorMinusOne.
[[noreturn]] void repositoryFailure(const std::string& detail) {
  std::cout.flush();
  std::cerr << redcolor << "Error in reading data repository" << normalcolor << "\n";
  if (!detail.empty()) std::cerr << "\t" << detail << "\n";
  std::cerr.flush();
  endProcess(kExitErrorMinusOne, false);
}

}  // namespace

// ---- BufferObject ----

std::uint64_t BufferObject::read(void* dst, std::uint64_t itemSize, std::uint64_t count) {
  // Returns the bytes moved, not items. It returns 0 once the position reaches the end, or when
  // there is no data.
  if (data == nullptr || position >= size) return 0;
  const std::uint64_t n = bytesToMove(size - position, itemSize, count);
  std::memcpy(dst, data + position, n);
  position += n;
  return n;
}

std::uint64_t BufferObject::write(const void* src, std::uint64_t itemSize, std::uint64_t count) {
  if (data == nullptr || position >= size) return 0;
  const std::uint64_t n = bytesToMove(size - position, itemSize, count);
  std::memcpy(data + position, src, n);
  position += n;
  return n;
}

// whence 0, 1 and 2 measure from the start, the position, or the last byte (size - 1). With size
// 100, fseek(0, 2) gives 99 and fseek(-10, 2) gives 89. Any target outside 0..99 returns -1 and
// leaves the position unchanged.
int BufferObject::fseek(std::int64_t offset, int whence) {
  std::int64_t base = 0;
  switch (whence) {
    case 0: base = 0; break;
    case 1: base = static_cast<std::int64_t>(position); break;
    case 2: base = static_cast<std::int64_t>(size) - 1; break;
    default: return -1;
  }
  const std::int64_t target = base + offset;
  if (size == 0 || target < 0 || static_cast<std::uint64_t>(target) >= size) return -1;
  position = static_cast<std::uint64_t>(target);
  return 0;
}

void BufferObject::release() {
  delete[] data;
  data = nullptr;
  size = 0;
  position = 0;
  flag = false;
}

// ---- DataManager ----

bool DataManager::tryInit(const std::string& repositoryPath, std::string& error) {
  std::ifstream in(repositoryPath, std::ios::binary);
  if (!in) {
    error = "cannot open '" + repositoryPath + "'";
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  if (end < 0) {
    error = "cannot determine the size of '" + repositoryPath + "'";
    return false;
  }
  const std::uint64_t fileSize = static_cast<std::uint64_t>(end);
  std::uint64_t pos = 0;
  unsigned char word[4];
  // Checks each request against the bytes left before reading, so no length taken from the file
  // can drive a read past its end. pos never exceeds fileSize, so the subtraction cannot wrap.
  auto readBytes = [&](void* dst, std::uint64_t n, const std::string& what) {
    if (n > fileSize - pos) {
      error = "'" + repositoryPath + "' is truncated: " + what + " runs past the end of the file";
      return false;
    }
    if (n > 0 && !in.read(static_cast<char*>(dst), static_cast<std::streamsize>(n))) {
      error = "cannot read " + what + " of '" + repositoryPath + "'";
      return false;
    }
    pos += n;
    return true;
  };

  if (!readBytes(word, 4, "the entry count")) return false;
  // The word is taken as signed, so a count with its top bit set is negative and rejected.
  const std::int32_t n = static_cast<std::int32_t>(le32(word));
  if (n < 0) {
    error = "'" + repositoryPath + "' declares a negative entry count (" + std::to_string(n) + ")";
    return false;
  }
  // Every entry needs at least its name length, three words and a text field.
  const std::uint64_t perEntry = 4 + 12 + kTextFieldLength;
  // With a 100-byte file, 96 bytes remain after the count, and 96/48 allows at most 2 entries.
  // This bound also caps the reserve below.
  if (static_cast<std::uint64_t>(n) > (fileSize - pos) / perEntry) {
    error = "'" + repositoryPath + "' declares " + std::to_string(n) + " entries, more than its " +
            std::to_string(fileSize) + " bytes can hold";
    return false;
  }

  std::vector<std::string> newNames;
  newNames.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const std::string what = "name " + std::to_string(i + 1);
    if (!readBytes(word, 4, "the length of " + what)) return false;
    const std::int32_t len = static_cast<std::int32_t>(le32(word));
    if (len < 0 || static_cast<std::uint64_t>(len) > fileSize - pos) {
      error = "'" + repositoryPath + "': " + what + " has an impossible length (" + std::to_string(len) + ")";
      return false;
    }
    std::string name(static_cast<std::size_t>(len), '\0');
    if (!readBytes(name.data(), static_cast<std::uint64_t>(len), what)) return false;
    const std::size_t nul = name.find('\0');
    if (nul != std::string::npos) name.resize(nul);
    newNames.push_back(std::move(name));
  }

  const std::uint64_t count = static_cast<std::uint64_t>(n);
  // count is at most fileSize / 48 here, so the product cannot overflow.
  const std::uint64_t arraysSize = count * (12 + kTextFieldLength);
  if (arraysSize > fileSize - pos) {
    error = "'" + repositoryPath + "' is truncated: its index is cut short";
    return false;
  }
  std::vector<unsigned char> arrays(arraysSize);
  if (!readBytes(arrays.data(), arraysSize, "the index arrays")) return false;

  std::vector<std::uint32_t> newSizes(count), newOffsets(count), newAux(count);
  std::vector<std::string> newText(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The arrays lie one after another: sizes from byte 0, offsets from 4*count, aux words from
    // 8*count and text fields from 12*count. With 2 entries the text fields take bytes 24 to 87.
    newSizes[i] = le32(&arrays[4 * i]);
    newOffsets[i] = le32(&arrays[4 * (count + i)]);
    newAux[i] = le32(&arrays[4 * (2 * count + i)]);
    const char* text = reinterpret_cast<const char*>(&arrays[12 * count + kTextFieldLength * i]);
    // strnlen stops at 32 bytes, so a field without a NUL still ends.
    newText[i] = std::string(text, strnlen(text, kTextFieldLength));
    // Summed in 64 bits, so offset plus size cannot wrap past 2^32.
    if (static_cast<std::uint64_t>(newOffsets[i]) + newSizes[i] > fileSize) {
      error = "'" + repositoryPath + "': entry '" + newNames[i] + "' (" + std::to_string(newSizes[i]) +
              " bytes at offset " + std::to_string(newOffsets[i]) + ") lies beyond the end of the file (" +
              std::to_string(fileSize) + " bytes)";
      return false;
    }
  }

  // The index is committed only after every check, so a failed parse leaves the earlier path and
  // index unchanged.
  path = repositoryPath;
  names = std::move(newNames);
  sizes = std::move(newSizes);
  offsets = std::move(newOffsets);
  aux = std::move(newAux);
  auxText = std::move(newText);
  return true;
}

// Any failure ends the process with the error report, including running out of memory while
// building the index.
void DataManager::init(const std::string& repositoryPath) {
  std::string error;
  bool ok = false;
  try {
    ok = tryInit(repositoryPath, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the index of '" + repositoryPath + "'";
  }
  if (!ok) repositoryFailure(error);
}

// Linear scan; with duplicate names the first entry wins.
long DataManager::find(const std::string& name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<long>(i);
  return -1;
}

// Opens its own stream on each call, so reads share no position. A missing file or a short entry
// ends the process.
void DataManager::readEntry(std::size_t i, char* dst) const {
  std::ifstream in(path, std::ios::binary);
  if (!in) repositoryFailure("cannot open '" + path + "'");
  in.seekg(static_cast<std::streamoff>(offsets[i]), std::ios::beg);
  if (!in || (sizes[i] > 0 && !in.read(dst, static_cast<std::streamsize>(sizes[i]))))
    repositoryFailure("'" + path + "': entry '" + names[i] + "' is shorter than its declared " +
                      std::to_string(sizes[i]) + " bytes");
}

std::string DataManager::getTextFile(const std::string& name) const {
  const long i = find(name);
  // An unknown name and an empty entry both give the empty string; text also stops at the first
  // NUL byte.
  if (i < 0) return std::string();
  std::string bytes;
  try {
    bytes.resize(sizes[i]);
  } catch (const std::bad_alloc&) {
    repositoryFailure("not enough memory for entry '" + name + "'");
  }
  readEntry(static_cast<std::size_t>(i), bytes.data());
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  return bytes;
}

BufferObject DataManager::getBinaryFile(const std::string& name) const {
  BufferObject buffer;
  const long i = find(name);
  if (i < 0) return buffer;
  // Allocates at least one byte, so a zero-length entry still yields a buffer with data set and
  // size 0, on which read returns 0.
  char* data = new (std::nothrow) char[sizes[i] > 0 ? sizes[i] : 1];
  if (data == nullptr) repositoryFailure("not enough memory for entry '" + name + "'");
  readEntry(static_cast<std::size_t>(i), data);
  buffer.data = data;
  buffer.size = sizes[i];
  buffer.position = 0;
  return buffer;
}

}  // namespace brix
