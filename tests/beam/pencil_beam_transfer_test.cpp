// All pencil beams in one byte array and back: only beams that carry elements travel, each lands in the
// beam its stored index names, and a damaged array changes nothing.
#include "beam/pencil_beam_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "beam/pencil_beams.h"

namespace brix {
namespace {

struct PencilBeamTransfer : ::testing::Test {
  void SetUp() override {
    saved = penbeams;
    penbeams.assign(3, PencilBeam());
    for (int j = 0; j < 3; ++j) penbeams[std::size_t(j)].T = 100 + j;
    // Beams 0 and 2 carry elements; beam 1 does not travel.
    setElements(penbeams[0], {1.5}, {7});
    setElements(penbeams[2], {2.5, 3.5}, {8, 9});
  }
  void TearDown() override { penbeams = saved; }
  static void setElements(PencilBeam& b, std::vector<double> v, std::vector<uint32_t> i) {
    b.numVoxels = static_cast<int32_t>(v.size());
    b.voxelValues = std::move(v);
    b.voxelIndices = std::move(i);
  }
  std::vector<PencilBeam> saved;
};

TEST_F(PencilBeamTransfer, BeamsWithElementsRoundTripIntoTheirOwnPlaces) {
  unsigned n = 0;
  std::unique_ptr<char[]> bytes(packAllPB(n));
  EXPECT_EQ(n, 4u + (4 + 712 + 12) + (4 + 712 + 24));
  int32_t count = 0;
  std::memcpy(&count, bytes.get(), 4);
  EXPECT_EQ(count, 2);

  // Another process's copy of the list: the packed beams overwrite their namesakes only.
  penbeams.assign(3, PencilBeam());
  EXPECT_EQ(unpackAllPB(bytes.get(), n), 2);
  EXPECT_EQ(penbeams[0].T, 100.0);
  EXPECT_EQ(penbeams[1].T, 0.0);
  EXPECT_EQ(penbeams[2].T, 102.0);
  ASSERT_EQ(penbeams[2].numVoxels, 2);
  EXPECT_EQ(penbeams[2].voxelValues[1], 3.5);
  EXPECT_EQ(penbeams[2].voxelIndices[0], 8u);
  EXPECT_EQ(penbeams[0].voxelIndices[0], 7u);
}

TEST_F(PencilBeamTransfer, NoBeamWithElementsGivesTheCountAlone) {
  for (PencilBeam& b : penbeams) setElements(b, {}, {});
  unsigned n = 99;
  std::unique_ptr<char[]> bytes(packAllPB(n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(unpackAllPB(bytes.get(), n), 0);
}

TEST_F(PencilBeamTransfer, DamagedArraysAreRefusedWithoutChangingABeam) {
  unsigned n = 0;
  std::unique_ptr<char[]> bytes(packAllPB(n));
  const std::vector<char> good(bytes.get(), bytes.get() + n);
  penbeams.assign(3, PencilBeam());
  struct Damage {
    const char* what;
    std::size_t at;  // byte offset to overwrite with value (int32)
    int32_t value;
    unsigned length;  // length handed to unpackAllPB
  };
  // Where a record keeps its element count: the one place two records differing only in it differ.
  std::size_t countAt = 0;
  {
    PencilBeam one, two;
    setElements(one, {1}, {1});
    setElements(two, {1, 1}, {1, 1});
    int s1 = 0, s2 = 0;
    std::unique_ptr<char[]> a(one.pack(s1)), b(two.pack(s2));
    while (countAt < 712 && a[countAt] == b[countAt]) ++countAt;
    ASSERT_LT(countAt, 712u);
  }
  const std::size_t firstIndex = 4, firstCount = 4 + 4 + countAt;
  const Damage cases[] = {
      {"truncated", 0, 2, n - 1},
      {"longer than its records", 0, 2, n},  // with one trailing byte below
      {"count beyond the records", 0, 3, n},
      {"negative count", 0, -1, n},
      {"index 0", firstIndex, 0, n},
      {"index past the list", firstIndex, 4, n},
      {"element count past the end", firstCount, 1000000, n},
      {"negative element count", firstCount, -5, n},
  };
  for (const Damage& d : cases) {
    std::vector<char> bad = good;
    if (std::string(d.what) == "longer than its records") bad.push_back(0);
    std::memcpy(bad.data() + d.at, &d.value, 4);
    const unsigned len = std::string(d.what) == "longer than its records" ? n + 1 : d.length;
    EXPECT_EQ(unpackAllPB(bad.data(), len), -1) << d.what;
    for (const PencilBeam& b : penbeams) EXPECT_EQ(b.T, 0.0) << d.what;
  }
  EXPECT_EQ(unpackAllPB(nullptr, 0), -1);
}

}  // namespace
}  // namespace brix
