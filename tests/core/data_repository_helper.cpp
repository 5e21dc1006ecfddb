/*
 * Builds a packed repository in memory, with every word little-endian. The layout is the entry
 * count, each name prefixed by its length, then the arrays of sizes, offsets and aux words, then
 * the 32-byte text fields, and last the entries' data back to back.
 */
#include "core/data_repository_helper.h"

namespace brixtest {

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string buildRepository(const std::vector<RepoEntry>& entries, std::uint32_t auxBase) {
  const std::uint32_t n = static_cast<std::uint32_t>(entries.size());
  std::string names;
  for (const auto& e : entries) names += le32(static_cast<std::uint32_t>(e.name.size())) + e.name;
  // Each entry adds a size, an offset, an aux word (4 bytes each) and a 32-byte text field. With
  // two 10-byte names the data begins at 4 + 28 + 88 = 120.
  const std::uint32_t indexSize = 4 + static_cast<std::uint32_t>(names.size()) + n * (12 + 32);
  std::string sizes, offsets, aux, texts, data;
  std::uint32_t offset = indexSize;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto& e = entries[i];
    sizes += le32(static_cast<std::uint32_t>(e.bytes.size()));
    offsets += le32(offset);
    aux += le32(auxBase + i);
    std::string field = e.text.substr(0, 32);
    field.resize(32, '\0');
    texts += field;
    data += e.bytes;
    offset += static_cast<std::uint32_t>(e.bytes.size());
  }
  return le32(n) + names + sizes + offsets + aux + texts + data;
}

}  // namespace brixtest
