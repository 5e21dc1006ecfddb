// The nuclear and activation tables reach the engine through the packed data repository: every entry is
// there, byte for byte the generators' output, and reads the way the engine reads it.
#include "activation_cross_sections.h"
#include "proton_nuclear_tables.h"
#include "packer/data_repository_file.h"

#include <gtest/gtest.h>

#include <sstream>

namespace brix::nucdata {
namespace {

std::string packedEntry(const std::string& name) {
  const std::string repo = std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data";
  const DataRepositoryIndex idx = readDataRepositoryIndex(repo);
  for (size_t i = 0; i < idx.names.size(); ++i)
    if (idx.names[i] == name) {
      auto bytes = readDataRepositoryEntry(repo, idx, i);
      return std::string(bytes.begin(), bytes.end());
    }
  ADD_FAILURE() << name << " is not in " << repo;
  return {};
}

// The engine reads count x 11 floats with stream extraction and requires the stream to be still good
// afterwards: a text that ends right after its last number counts as short. The tables end with a newline.
bool readsLikeTheEngine(const std::string& text, int rows) {
  std::istringstream in(text);
  float v;
  for (int i = 0; i < rows * kNucCols; ++i) in >> v;
  return in.good();
}

TEST(RepositoryEntries, ProtonNuclearTablesArePackedAndReadable) {
  for (const auto& t : protonTargets()) {
    SCOPED_TRACE(t.name);
    const std::string text = packedEntry("data/nuc/" + t.name + ".txt");
    EXPECT_EQ(text, protonNuclearTableText(protonNuclearTable(t)));
    EXPECT_TRUE(readsLikeTheEngine(text, t.rows));
    ASSERT_FALSE(text.empty());
    EXPECT_FALSE(readsLikeTheEngine(text.substr(0, text.size() - 1), t.rows));
  }
}

TEST(RepositoryEntries, ActivationTablesArePackedUnderTheBuiltInDirectory) {
  for (const auto& p : activationPathways()) {
    SCOPED_TRACE(activationTableName(p));
    const std::string text = packedEntry(activationRepositoryEntry(p));
    EXPECT_EQ(text, activationTableText(p));
    EXPECT_NO_THROW(readActivationTable(text, activationRepositoryEntry(p)));
  }
}

}  // namespace
}  // namespace brix::nucdata
