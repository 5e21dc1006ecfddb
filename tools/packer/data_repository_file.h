// The packed data repository libBrix.data: writer and reader of the container.
//
// Layout (all integers little-endian, offsets absolute from the start of the file):
//   int32  n                              number of entries
//   n x   {int32 L, L bytes}              entry names, no terminator
//   n x   uint32                          entry sizes [bytes]
//   n x   uint32                          entry offsets [bytes from the start of the file]
//   n x   uint32                          CRC-32 (IEEE 802.3) of each entry's bytes
//   n x   32 bytes                        NUL-padded text field: the base name of the packed source file
//   entry data                            each entry at its offset, in index order, back to back
// The engine reads names, sizes and offsets; the CRC and the text field are for people and tools that
// want to check a repository (the engine stores them and uses neither).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brix {

//! One entry to pack: its name inside the repository and the file that holds its bytes.
struct DataRepositorySource {
  std::string name;  //!< entry name, e.g. "data/dEds/dEds_coremat_v03.bin"
  std::string path;  //!< file whose bytes become the entry
};

//! The index of a packed repository, one element per entry in every vector.
struct DataRepositoryIndex {
  std::vector<std::string> names;    //!< entry names in index order
  std::vector<uint32_t> sizes;       //!< entry sizes [bytes]
  std::vector<uint32_t> offsets;     //!< entry offsets [bytes from the start of the file]
  std::vector<uint32_t> crcs;        //!< CRC-32 of each entry
  std::vector<std::string> texts;    //!< text fields, cut at the first NUL (at most 32 characters)
  uint64_t fileSize = 0;             //!< size of the repository file [bytes]
};

//! Failure of packing or reading a repository; the message names the file and what was wrong.
class DataRepositoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

//! Length of the text field of each entry [bytes].
inline constexpr size_t kDataRepositoryTextLength = 32;

//! CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF).
uint32_t dataRepositoryCrc32(const uint8_t* data, size_t size);

//! Builds the repository image in memory from named byte blobs (texts may be empty).
//! Throws DataRepositoryError on an empty or duplicate name, or when the image would not fit 32-bit offsets.
std::vector<uint8_t> buildDataRepositoryImage(const std::vector<std::string>& names,
                                              const std::vector<std::vector<uint8_t>>& blobs,
                                              const std::vector<std::string>& texts);

//! Reads every source file and writes the repository to outPath (through a temporary file renamed into
//! place, so a failed pack never leaves a truncated repository; a device such as /dev/null is written in
//! place, core/atomic_file.h). Throws DataRepositoryError.
void packDataRepository(const std::string& outPath, const std::vector<DataRepositorySource>& sources);

//! Reads and checks the index of a repository file: every count, length and entry extent is checked
//! against the file size before anything is allocated. Throws DataRepositoryError.
DataRepositoryIndex readDataRepositoryIndex(const std::string& path);

//! Reads the bytes of entry i of a repository whose index was read by readDataRepositoryIndex.
std::vector<uint8_t> readDataRepositoryEntry(const std::string& path, const DataRepositoryIndex& index, size_t i);

}  // namespace brix
