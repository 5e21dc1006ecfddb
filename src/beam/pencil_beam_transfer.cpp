/*
 * Packs the tracked pencil beams into one flat byte array and reads that array back into the same
 * beams. packAllPB writes a 4-byte count, then for each beam with positive numVoxels its one-based
 * index and its PencilBeam::pack block. unpackAllPB first walks the whole array and checks every
 * record's length and index, then unpacks. Both sides copy int32 values with memcpy in the host's
 * byte order.
 */
#include "beam/pencil_beam_transfer.h"

#include <cstring>
#include <vector>

#include "beam/pencil_beams.h"

namespace brix {

char* packAllPB(unsigned& nbytes) {
  // The first 4 bytes hold the beam count, which is only known after the loop and is written at
  // the end.
  std::vector<char> out(4, 0);
  int32_t count = 0;
  for (std::size_t j = 0; j < penbeams.size(); ++j) {
    const PencilBeam& b = penbeams[j];
    if (b.numVoxels <= 0) continue;
    int size = 0;
    char* block = b.pack(size);
    // Stored one-based, so unpackAllPB accepts indices from 1 to penbeams.size().
    const int32_t index = static_cast<int32_t>(j + 1);
    const char* ip = reinterpret_cast<const char*>(&index);
    out.insert(out.end(), ip, ip + sizeof index);
    out.insert(out.end(), block, block + size);
    delete[] block;
    ++count;
  }
  // The count goes into the 4 bytes that were reserved at the start.
  std::memcpy(out.data(), &count, sizeof count);
  nbytes = static_cast<unsigned>(out.size());
  char* result = new char[out.size()];
  std::memcpy(result, out.data(), out.size());
  return result;
}

int unpackAllPB(const char* bytes, unsigned nbytes) {
  if (bytes == nullptr || nbytes < 4) return -1;
  int32_t count = 0;
  std::memcpy(&count, bytes, sizeof count);
  if (count < 0) return -1;
  // First pass: every record lies inside the array and names an existing beam.
  struct Record {
    std::size_t beam, at;
  };
  std::vector<Record> records;
  std::size_t pos = 4;
  for (int32_t k = 0; k < count; ++k) {
    // pos never exceeds nbytes here, so the unsigned difference does not wrap. It must hold the
    // index plus the fixed part before packedElementCount reads that part.
    if (nbytes - pos < 4 + std::size_t(kPencilBeamPackFixedBytes)) return -1;
    int32_t index = 0;
    std::memcpy(&index, bytes + pos, sizeof index);
    if (index < 1 || std::size_t(index) > penbeams.size()) return -1;
    const int n = PencilBeam::packedElementCount(bytes + pos + 4);
    if (n < 0) return -1;
    // The record length is the fixed part plus 12 bytes per element. For example, n = 3 adds 36
    // bytes.
    const std::size_t size = std::size_t(kPencilBeamPackFixedBytes) + 12 * std::size_t(n);
    if (nbytes - pos - 4 < size) return -1;
    records.push_back({std::size_t(index - 1), pos + 4});
    pos += 4 + size;
  }
  // Trailing bytes after the last record also reject the array.
  if (pos != nbytes) return -1;
  // This second pass runs only after every record has passed, so a bad array leaves all beams
  // unchanged.
  for (const Record& r : records) penbeams[r.beam].unpack(bytes + r.at);
  return count;
}

}  // namespace brix
