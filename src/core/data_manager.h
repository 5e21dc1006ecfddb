// Reader of the packed data repository libBrix.data in the installation directory.
//
// File layout (integers little-endian, offsets absolute from the start of the file):
//   int32 n                      number of entries
//   n x {int32 L, L bytes}       entry names, no terminator (a name ends at its first NUL byte)
//   n x uint32                   entry sizes [bytes]
//   n x uint32                   entry offsets [bytes]
//   n x uint32                   one more word per entry (the packer's CRC-32), stored, not used
//   n x 32 bytes                 NUL-padded text field per entry, stored, not used
//   entry data                   each entry at its offset
// init() checks every count, length and entry extent against the file size before anything is allocated
// or indexed; a repository that fails is reported ("Error in reading data repository", naming the file and
// the fault) and the process ends with status 255, without closing plugins.
//
// Entries are looked up by exact name (case matters; the first equal name wins). A missing entry is no
// error: the getters return the empty string or an all-zero buffer and the caller reports it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brix {

// An in-memory file over one entry. The receiver owns data and frees it with delete[] (release()).
struct BufferObject {
  char* data = nullptr;        //!< the bytes (null for a missing entry)
  std::uint64_t size = 0;      //!< number of bytes
  std::uint64_t position = 0;  //!< next byte to read or write
  bool flag = false;           //!< not used

  // Copies min(itemSize*count, size - position) bytes to dst and advances; returns the bytes copied.
  std::uint64_t read(void* dst, std::uint64_t itemSize, std::uint64_t count);
  // The same into the buffer from src; never grows the buffer.
  std::uint64_t write(const void* src, std::uint64_t itemSize, std::uint64_t count);
  // whence 0: from the first byte; 1: from the position; 2: from the last byte (offset 0 is the last
  // byte). The new position must lie in 0 to size-1: then 0; otherwise -1 and the position unchanged.
  int fseek(std::int64_t offset, int whence);
  // Frees the bytes and zeroes every field.
  void release();
};

class DataManager {
 public:
  std::string path;                   //!< repository file; each lookup reopens it
  std::vector<std::string> names;     //!< entry names in index order
  std::vector<std::uint32_t> sizes;   //!< entry sizes [bytes]
  std::vector<std::uint32_t> offsets; //!< entry offsets [bytes]
  std::vector<std::uint32_t> aux;     //!< the third index array (not used)
  std::vector<std::string> auxText;   //!< the text fields, at most 32 characters (not used)

  // Stores the path and reads the index, replacing any earlier one. Failures end the process (above).
  void init(const std::string& repositoryPath);
  // The same without ending the process: true when the index was read; otherwise false with the reason
  // in error and the object unchanged.
  bool tryInit(const std::string& repositoryPath, std::string& error);

  // The entry's bytes, cut at the first NUL byte; the empty string when no entry has the name.
  std::string getTextFile(const std::string& name) const;
  // A new buffer with a copy of the entry's bytes (position 0); all zero when no entry has the name.
  BufferObject getBinaryFile(const std::string& name) const;

  // Index of the entry with this name, -1 when there is none.
  long find(const std::string& name) const;

 private:
  // Reads entry i into dst (sizes[i] bytes); a failure ends the process.
  void readEntry(std::size_t i, char* dst) const;
};

extern DataManager dataManager;  //!< the program's repository; the set-up initialises it

// Name of the repository file inside the installation directory.
inline constexpr const char* kDataRepositoryFileName = "libBrix.data";

}  // namespace brix
