// Writes small packed data repositories for the reader's tests, with knobs to damage them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brixtest {

struct RepoEntry {
  std::string name;   //!< entry name as stored (may hold a NUL byte)
  std::string bytes;  //!< entry contents
  std::string text;   //!< text field (at most 32 bytes used)
};

// The bytes of a repository holding the entries in order, the data back to back after the index.
std::string buildRepository(const std::vector<RepoEntry>& entries, std::uint32_t auxBase = 0xA0000000u);

// Little-endian 32-bit word.
std::string le32(std::uint32_t v);

}  // namespace brixtest
