/*
 * Tests the packed data repository: packing named source files into one image, reading its index
 * and entries back, its exact byte layout and CRC-32, and the refusals of bad entries and damaged
 * files. The last test runs the command-line packer as a child process. Each test works inside its
 * own TempDir. The helpers write and read raw bytes, so an entry's contents are compared exactly.
 */
#include "packer/data_repository_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using brixtest::TempDir;

// Binary mode keeps bytes such as '\n' and NUL untranslated; the default open mode truncates, so
// one path can be rewritten for each case.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file; a file that cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the characters only, with no terminating NUL.
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

// Every entry comes back byte for byte, whatever it holds: text, binary with NUL bytes, an empty file and a
// larger pseudo-random blob; names keep their case and their order.
TEST(DataRepositoryFile, PackThenReadRoundTripsEveryEntryByteForByte) {
  TempDir dir;
  std::vector<uint8_t> big(100000);
  // A fixed seed makes the blob the same on every run, so the second pack can be compared byte for
  // byte.
  uint32_t s = 12345;
  for (auto& b : big) {
    s = s * 1664525u + 1013904223u;
    // Only the top byte of the 32-bit state is kept, because the low bits of this generator repeat
    // with short periods.
    b = static_cast<uint8_t>(s >> 24);
  }
  // "C12.txt" and "c12.txt" are both packed, so a repository that folded case or merged names
  // would fail the size check.
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> entries = {
      {"data/nuc/C12.txt", bytesOf("# carbon\n1 2 3\n")},
      {"data/mat/with_nul.bin", {'a', 'b', 0, 'c', 0, 0, 0xFF}},
      {"data/empty.txt", {}},
      {"data/dEds/dEds_coremat_v03.bin", big},
      {"data/nuc/c12.txt", bytesOf("lower case is another entry")},
  };
  std::vector<brix::DataRepositorySource> sources;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Each entry's text is expected to be this file name without its directory.
    const std::string p = dir.file("src" + std::to_string(i) + ".dat");
    writeFile(p, entries[i].second);
    sources.push_back({entries[i].first, p});
  }
  const std::string repo = dir.file("libBrix.data");
  brix::packDataRepository(repo, sources);
  // After a successful pack, no file named like the repository plus ".tmp" may remain.
  EXPECT_FALSE(fs::exists(repo + ".tmp"));

  const brix::DataRepositoryIndex idx = brix::readDataRepositoryIndex(repo);
  ASSERT_EQ(idx.names.size(), entries.size());
  // The index records the size of the whole file, which must match what is on disk.
  EXPECT_EQ(idx.fileSize, fs::file_size(repo));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].first);
    EXPECT_EQ(idx.names[i], entries[i].first);
    EXPECT_EQ(idx.sizes[i], entries[i].second.size());
    EXPECT_EQ(brix::readDataRepositoryEntry(repo, idx, i), entries[i].second);
    EXPECT_EQ(idx.crcs[i], brix::dataRepositoryCrc32(entries[i].second.data(), entries[i].second.size()));
    EXPECT_EQ(idx.texts[i], "src" + std::to_string(i) + ".dat");
  }
  // Packing the same sources again gives the same bytes: the repository is reproducible.
  const std::string repo2 = dir.file("again.data");
  brix::packDataRepository(repo2, sources);
  EXPECT_EQ(readFile(repo), readFile(repo2));
}

// The exact byte layout of a one-entry repository, written out by hand.
TEST(DataRepositoryFile, ImageHasTheDocumentedLayout) {
  const std::vector<uint8_t> image = brix::buildDataRepositoryImage({"ab"}, {{'x', 'y', 'z'}}, {"t"});
  std::vector<uint8_t> expected = {1, 0, 0, 0,          // count
                                   2, 0, 0, 0, 'a', 'b',  // name
                                   3, 0, 0, 0};           // size
  // Data starts after 4 count + 6 name + 4 size + 4 offset + 4 CRC + 32 text = 54 bytes; 54 fits
  // in one byte, so the next three bytes are zero.
  const uint32_t offset = 4 + 6 + 4 + 4 + 4 + 32;
  expected.insert(expected.end(), {static_cast<uint8_t>(offset), 0, 0, 0});
  const uint8_t xyz[] = {'x', 'y', 'z'};
  const uint32_t crc = brix::dataRepositoryCrc32(xyz, 3);
  // The CRC is stored little-endian, lowest byte first, like every other integer here.
  for (int k = 0; k < 4; ++k) expected.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  expected.push_back('t');
  // The text "t" is zero-padded to a 32-byte field.
  expected.insert(expected.end(), 31, 0);
  expected.insert(expected.end(), {'x', 'y', 'z'});
  EXPECT_EQ(image, expected);
  // CRC-32 check value of the standard test string.
  const std::string check = "123456789";
  EXPECT_EQ(brix::dataRepositoryCrc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
}

TEST(DataRepositoryFile, EmptyRepositoryHoldsOnlyTheCount) {
  TempDir dir;
  const std::string repo = dir.file("empty.data");
  brix::packDataRepository(repo, {});
  // A repository with no entries is just a zero count.
  EXPECT_EQ(readFile(repo), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_TRUE(brix::readDataRepositoryIndex(repo).names.empty());
}

TEST(DataRepositoryFile, PackerRefusesBadEntries) {
  TempDir dir;
  const std::string a = dir.file("a.txt");
  writeFile(a, bytesOf("a"));
  const std::string repo = dir.file("out.data");
  struct Case {
    std::vector<brix::DataRepositorySource> sources;
    std::string inMessage;
  };
  // The cases are a repeated name, an empty name and a missing source; each message must contain
  // the given part, and for the missing source that part is its file name.
  const std::vector<Case> cases = {
      {{{"data/a", a}, {"data/a", a}}, "given twice"},
      {{{"", a}}, "empty name"},
      {{{"data/missing", dir.file("nope.txt")}}, "nope.txt"},
  };
  for (const auto& c : cases) {
    try {
      brix::packDataRepository(repo, c.sources);
      ADD_FAILURE() << "expected a refusal mentioning " << c.inMessage;
    } catch (const brix::DataRepositoryError& e) {
      EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
    }
    // After any refusal, no repository file may be left.
    EXPECT_FALSE(fs::exists(repo));
  }
}

// A damaged repository is refused with a message naming the file, never read past its end.
TEST(DataRepositoryFile, ReaderRefusesTruncatedOrInconsistentFiles) {
  TempDir dir;
  const std::vector<uint8_t> good =
      brix::buildDataRepositoryImage({"data/x", "data/y"}, {{1, 2, 3, 4}, {5, 6}}, {"", ""});
  struct Case {
    std::string label;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"no count", {1, 0}});
  // Each index record here is 54 bytes, so cutting at 30 ends inside the first record, while
  // dropping the last byte cuts the last entry's data.
  cases.push_back({"cut index", std::vector<uint8_t>(good.begin(), good.begin() + 30)});
  cases.push_back({"cut data", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  // These counts claim far more entries than the few bytes that follow could describe.
  cases.push_back({"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}});
  cases.push_back({"negative count", {0xFF, 0xFF, 0xFF, 0xFF}});
  std::vector<uint8_t> longName = good;
  longName[4] = 0xF0;  // first name length far beyond the file
  cases.push_back({"long name", longName});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string p = dir.file("bad.data");
    writeFile(p, c.bytes);
    try {
      brix::readDataRepositoryIndex(p);
      ADD_FAILURE() << "accepted";
    } catch (const brix::DataRepositoryError& e) {
      // The message must name the file being read.
      EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(brix::readDataRepositoryIndex(dir.file("absent.data")), brix::DataRepositoryError);
}

// The command-line packer: success writes the repository; an odd argument list or a missing file fails with
// status 1 and leaves no repository behind.
TEST(DataRepositoryFile, CommandLinePacker) {
  TempDir dir;
  const std::string a = dir.file("a.txt");
  writeFile(a, bytesOf("hello"));
  const std::string repo = dir.file("cli.data");
  const std::string prog = BRIX_TEST_PACK_PROGRAM;
  const auto run = [&](const std::string& args) {
    // The command goes through the shell with stderr discarded; std::system returns a wait status,
    // not the exit code.
    const int rc = std::system((prog + " " + args + " 2>/dev/null").c_str());
    // A run that did not exit normally gives -1, which fails both the 0 and the 1 expectation.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  EXPECT_EQ(run(repo + " data/a " + a), 0);
  const auto idx = brix::readDataRepositoryIndex(repo);
  ASSERT_EQ(idx.names, std::vector<std::string>{"data/a"});
  EXPECT_EQ(brix::readDataRepositoryEntry(repo, idx, 0), bytesOf("hello"));
  // Removing the repository here means the final check shows that neither failing run created one.
  fs::remove(repo);
  // A name without a source path leaves the argument list incomplete.
  EXPECT_EQ(run(repo + " data/a"), 1);
  EXPECT_EQ(run(repo + " data/a " + dir.file("missing.txt")), 1);
  EXPECT_FALSE(fs::exists(repo));
}
