// Reader of the packed data repository: lookups, text and byte-buffer entries, the in-memory file, and
// damaged repositories written by the test helper; then the repository the build installs.
#include "core/data_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/data_repository_helper.h"
#include "core/path_utils.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

using brixtest::buildRepository;
using brixtest::le32;
using brixtest::RepoEntry;
using brixtest::TempDir;
using brixtest::writeFile;

// Each test gets its own temporary folder; write stores the bytes under the name (default
// libBrix.data) and returns the full path.
struct Repository : ::testing::Test {
  TempDir dir;
  std::string write(const std::string& bytes, const std::string& name = "libBrix.data") {
    const std::string path = dir.file(name);
    writeFile(path, bytes);
    return path;
  }
};

// buildRepository({}) is just a zero entry count, so the index is empty and every lookup gives the
// empty text or the null, zero-size buffer.
TEST_F(Repository, EmptyRepositoryAnswersEveryRequestWithTheEmptyResult) {
  DataManager dm;
  dm.init(write(buildRepository({})));
  EXPECT_TRUE(dm.names.empty());
  EXPECT_EQ(dm.getTextFile("data/nuc/C12.txt"), "");
  BufferObject b = dm.getBinaryFile("data/nuc/C12.txt");
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0u);
  EXPECT_EQ(b.position, 0u);
}

// The fourth name holds a NUL and its text field is 35 bytes. aux[1] is the helper's default base
// plus the entry index 1, and the duplicate name at index 2 never wins a lookup.
TEST_F(Repository, LookupIsExactAndTheIndexIsStored) {
  DataManager dm;
  const std::string path = write(buildRepository({{"data/nuc/C12.txt", "carbon\n", "C12.txt"},
                                                  {"data/mat/HU2Materials.txt", "", "HU2Materials.txt"},
                                                  {"data/nuc/C12.txt", "second copy", ""},
                                                  {std::string("data/x\0junk", 11), "x", "a text field longer than 32 bytes!!"}}));
  dm.init(path);
  EXPECT_EQ(dm.path, path);
  ASSERT_EQ(dm.names.size(), 4u);
  EXPECT_EQ(dm.names[3], "data/x");  // a name ends at its first NUL byte
  EXPECT_EQ(dm.aux[1], 0xA0000001u);
  EXPECT_EQ(dm.auxText[0], "C12.txt");
  EXPECT_EQ(dm.auxText[3], std::string("a text field longer than 32 bytes!!").substr(0, 32));
  EXPECT_EQ(dm.getTextFile("data/nuc/C12.txt"), "carbon\n");  // the first equal name wins
  EXPECT_EQ(dm.getTextFile("data/nuc/c12.txt"), "");          // case matters
  EXPECT_EQ(dm.getTextFile("data/x"), "x");
  EXPECT_EQ(dm.getTextFile("data/mat/HU2Materials.txt"), "");
  BufferObject empty = dm.getBinaryFile("data/mat/HU2Materials.txt");
  // A present but empty entry gives a non-null buffer that must be released, while a missing entry
  // gives null.
  EXPECT_NE(empty.data, nullptr);  // present but empty: not the missing-entry buffer
  EXPECT_EQ(empty.size, 0u);
  empty.release();
}

TEST_F(Repository, TextStopsAtNulWhileTheBufferHoldsEveryByte) {
  const std::string bytes("head\0tail", 9);
  DataManager dm;
  dm.init(write(buildRepository({{"data/a.bin", bytes, ""}})));
  // Text reading stops at the first NUL, while the binary buffer keeps all 9 bytes; release nulls
  // the data pointer.
  EXPECT_EQ(dm.getTextFile("data/a.bin"), "head");
  BufferObject b = dm.getBinaryFile("data/a.bin");
  ASSERT_NE(b.data, nullptr);
  ASSERT_EQ(b.size, 9u);
  EXPECT_EQ(std::string(b.data, b.size), bytes);
  b.release();
  EXPECT_EQ(b.data, nullptr);
}

// The second init replaces the names and sizes, so entries from the first file are no longer
// found.
TEST_F(Repository, SecondInitReplacesTheIndex) {
  DataManager dm;
  dm.init(write(buildRepository({{"a", "1", ""}, {"b", "2", ""}}), "one.data"));
  dm.init(write(buildRepository({{"c", "3", ""}}), "two.data"));
  EXPECT_EQ(dm.names, std::vector<std::string>{"c"});
  EXPECT_EQ(dm.sizes.size(), 1u);
  EXPECT_EQ(dm.getTextFile("a"), "");
  EXPECT_EQ(dm.getTextFile("c"), "3");
}

TEST(BufferObject, ReadCopiesWhatIsLeftAndCountsBytes) {
  char bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<char>(i);
  BufferObject b;
  b.data = new char[32];
  std::memcpy(b.data, bytes, 32);
  b.size = 32;
  b.position = 12;
  char dst[64] = {};
  // read copies the smaller of size times count and the bytes left, then advances position: at 12
  // of 32, 8 times 4 asks 32 and gets 20.
  EXPECT_EQ(b.read(dst, 8, 4), 20u);  // 32 bytes asked, 20 left
  EXPECT_EQ(dst[0], 12);
  EXPECT_EQ(dst[19], 31);
  EXPECT_EQ(b.read(dst, 8, 4), 0u);
  EXPECT_EQ(b.position, 32u);
  // A request whose byte count overflows copies what is left.
  b.position = 30;
  // ~0ull times 2 wraps around, yet the copy is still limited to the 2 bytes left after position
  // 30.
  EXPECT_EQ(b.read(dst, ~0ull, 2), 2u);
  b.release();
}

TEST(BufferObject, WriteNeverGrowsTheBuffer) {
  BufferObject b;
  b.data = new char[4]();
  b.size = 4;
  b.position = 2;
  const char src[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  // write stops at the end and never grows the buffer: at position 2 of 4, only 'a' and 'b' of the
  // 8 bytes are written.
  EXPECT_EQ(b.write(src, 1, 8), 2u);
  EXPECT_EQ(std::string(b.data, 4), std::string("\0\0ab", 4));
  EXPECT_EQ(b.write(src, 1, 1), 0u);
  b.release();
}

TEST(BufferObject, SeekStaysInsideTheBuffer) {
  BufferObject b;
  b.data = new char[10]();
  b.size = 10;
  struct Case {
    long long offset;
    int whence;
    int result;
    unsigned long long position;  // after the call, starting from 4
  };
  // Positions run from 0 to size-1: offset 0 from whence 2 lands on 9, and 10 from whence 0 fails.
  // A failed seek, including whence 7, returns -1 and leaves the position at 4.
  const Case cases[] = {{0, 2, 0, 9}, {1, 2, -1, 4}, {-9, 2, 0, 0}, {-10, 2, -1, 4}, {3, 0, 0, 3},
                        {10, 0, -1, 4}, {-1, 0, -1, 4}, {5, 1, 0, 9}, {6, 1, -1, 4}, {-4, 1, 0, 0}, {0, 7, -1, 4}};
  for (const auto& c : cases) {
    b.position = 4;
    EXPECT_EQ(b.fseek(c.offset, c.whence), c.result) << c.offset << " " << c.whence;
    EXPECT_EQ(b.position, c.position) << c.offset << " " << c.whence;
  }
  b.release();
  // After release the buffer has no bytes, so even offset 0 is refused.
  EXPECT_EQ(b.fseek(0, 0), -1);  // an empty buffer has no position to seek to
}

TEST_F(Repository, DamagedRepositoriesAreRefusedWithoutTouchingTheIndex) {
  const std::string good = buildRepository({{"data/a.txt", "alpha", ""}, {"data/b.txt", "beta", ""}});
  // The data area is "alpha" plus "beta", 9 bytes, so the index ends 9 bytes before the end of the
  // file.
  const std::size_t indexEnd = good.size() - 9;
  std::string hugeEntry = good;
  // Layout: a 4-byte count, then two 4-byte lengths each followed by a 10-byte name, so the sizes
  // start at byte 32 and entry b's size sits at 36.
  hugeEntry.replace(4 + 4 + 10 + 4 + 10 + 4, 4, le32(1000));  // size of entry b
  std::string farOffset = good;
  // The offsets start after the two 4-byte sizes, at byte 40, so entry b's offset sits at 44.
  farOffset.replace(4 + 4 + 10 + 4 + 10 + 8 + 4, 4, le32(0xFFFFFFF0u));  // offset of entry b
  std::string longName = good;
  // Byte 4 is the first name's length, here made far longer than the file.
  longName.replace(4, 4, le32(0x7FFFFFF0u));
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty file", "", "entry count"},
      {"count cut", std::string("\x01\x00", 2), "entry count"},
      {"negative count", le32(0xFFFFFFFFu), "negative entry count"},
      {"count beyond the file", le32(1000000) + std::string(100, 'x'), "more than its"},
      {"index cut", good.substr(0, indexEnd - 10), "truncated"},
      {"name cut", le32(1) + le32(100) + std::string(60, 'x'), "name 1 has an impossible length"},
      {"name length beyond the file", longName, "impossible length"},
      {"entry beyond the end", hugeEntry, "lies beyond the end"},
      {"offset beyond the end", farOffset, "lies beyond the end"},
      {"entry data cut", good.substr(0, good.size() - 1), "lies beyond the end"},
  };
  for (const auto& c : cases) {
    DataManager dm;
    // Every case starts from a good index so the test can check that a refused tryInit leaves it
    // in place.
    dm.init(write(good, "ok.data"));
    std::string error;
    EXPECT_FALSE(dm.tryInit(write(c.bytes), error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(dm.names.size(), 2u) << c.what;  // the earlier index stays
    EXPECT_EQ(dm.getTextFile("data/b.txt"), "beta") << c.what;
  }
}

TEST_F(Repository, UnreadableRepositoryEndsTheRunWithStatus255) {
  DataManager dm;
  EXPECT_EXIT(dm.init(dir.file("missing.data")), ::testing::ExitedWithCode(255),
              "Error in reading data repository");
  const std::string path = write(buildRepository({{"a", "abc", ""}}));
  dm.init(path);
  // Entries are read from the file when they are asked for, so a file that shrank after init ends
  // the run with status 255 at lookup time.
  writeFile(path, buildRepository({}));  // the file shrinks under the reader
  EXPECT_EXIT(dm.getTextFile("a"), ::testing::ExitedWithCode(255), "Error in reading data repository");
}

// The repository the build lays out in the installation directory.
TEST(InstalledRepository, EveryEntryReadsWhole) {
  const std::string path = joinPath(BRIX_TEST_BRIXDIR, kDataRepositoryFileName);
  // Skipped where the build has not installed the repository.
  if (!file_exists(path)) GTEST_SKIP() << "no " << path;
  DataManager dm;
  std::string error;
  ASSERT_TRUE(dm.tryInit(path, error)) << error;
  ASSERT_FALSE(dm.names.empty());
  ASSERT_EQ(dm.sizes.size(), dm.names.size());
  for (std::size_t i = 0; i < dm.names.size(); ++i) {
    EXPECT_FALSE(dm.names[i].empty());
    // find returns the first matching index, so a name given twice shows up as a different index
    // here.
    EXPECT_EQ(dm.find(dm.names[i]), static_cast<long>(i)) << dm.names[i] << " is given twice";
    BufferObject b = dm.getBinaryFile(dm.names[i]);
    ASSERT_NE(b.data, nullptr) << dm.names[i];
    EXPECT_EQ(b.size, dm.sizes[i]) << dm.names[i];
    b.release();
  }
  const long hu = dm.find("data/mat/HU2Materials.txt");
  if (hu >= 0) {
    EXPECT_FALSE(dm.getTextFile("data/mat/HU2Materials.txt").empty());
  }
}

}  // namespace
}  // namespace brix
