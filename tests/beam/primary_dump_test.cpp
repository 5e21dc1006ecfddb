// Dumped primary lists read back: a good dump comes back byte for byte; a corrupted one is refused with
// the file, the record and the field named, and nothing of it is kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "beam/primary_dump.h"

using namespace brix;

namespace {

// A run of 30 particle types, 4 pencil beams, 2 set-ups and 3 regions: the world (1 voxel of 50 cm), a
// phantom of 10 x 10 x 40 voxels of 0.2 cm and a field (1 voxel) placed only in set-up 0.
DumpRecordLimits dumpTestLimits() {
  DumpRecordLimits l;
  l.particles = 30;
  l.pencilBeams = 4;
  l.setups = 2;
  l.regions.resize(3);
  l.regions[0].nn = i3d{1, 1, 1};
  l.regions[0].hs = {vec3dRT(50, 50, 50), vec3dRT(50, 50, 50)};
  l.regions[1].nn = i3d{10, 10, 40};
  l.regions[1].hs = {vec3dRT(0.2f, 0.2f, 0.2f), vec3dRT(0.2f, 0.2f, 0.2f)};
  l.regions[2].nn = i3d{1, 1, 1};
  l.regions[2].hs = {vec3dRT(10, 10, 1)};
  l.maxWeight = {1, 1, 4, 1};   // pencil beam 2 stands for 4 particles
  l.topEnergy.assign(30, 0.0);  // particle 2 has tables up to 1000 MeV; the others none
  l.topEnergy[2] = 1000;
  return l;
}

// Five located primaries as the generator leaves them, and one not located (region 255, global point).
std::vector<Ray> dumpTestList() {
  std::vector<Ray> list;
  for (int i = 0; i < 6; ++i) {
    Ray r = blankRay();
    r.randState = 0x9E3779B97F4A7C15ull * uint64_t(i + 1);
    r.T = 100 + i;
    r.x = vec3dRT(0.1f, 0.05f * float(i % 3), 0.2f);
    r.v = vec3dRT(0, 0.01f, 0.99995f);
    r.wei = 1;
    r.jpb = uint32_t(i % 4);
    r.igeom = uint16_t(i % 2);
    r.ireg = 1;
    r.currvxl = ui3ds{uint16_t(i), 9, uint16_t(39 - i)};
    r.iray = 2;
    r.generation = 1;
    r.UID = r.ancestorUID = r.parentUID = i;
    list.push_back(r);
  }
  list[5].ireg = 255;
  list[5].x = vec3dRT(-20, 3, -100);
  return list;
}

template <class R>
std::string dumpBytes(const std::vector<R>& list) {
  return std::string(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(R));
}

}  // namespace

TEST(PrimaryDump, ADumpedListReadBackEqualsTheListThatWasDumped) {
  const std::vector<Ray> list = dumpTestList();
  std::vector<Ray> back;
  ASSERT_EQ(parseDumpedRecords(dumpBytes(list), "dumpRayCPU.bin", dumpTestLimits(), back), "");
  EXPECT_EQ(dumpBytes(back), dumpBytes(list));
  // The GPU records of the same particles (the first 136 bytes of each).
  std::vector<RayGPU> gpu;
  for (const Ray& r : list) gpu.push_back(toRayGPU(r));
  std::vector<RayGPU> gpuBack;
  ASSERT_EQ(parseDumpedRecords(dumpBytes(gpu), "dumpRayGPU.bin", dumpTestLimits(), gpuBack), "");
  EXPECT_EQ(dumpBytes(gpuBack), dumpBytes(gpu));
}

TEST(PrimaryDump, CorruptedRecordsAreRefusedNamingFileRecordAndField) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    std::function<void(Ray&)> corrupt;
    const char* field;
  } cases[] = {
      {"particle code past the table", [](Ray& r) { r.iray = 30; }, "particle code 30 is not in the particle table"},
      {"particle code 255", [](Ray& r) { r.iray = 255; }, "particle code 255"},
      {"region index past the regions", [](Ray& r) { r.ireg = 3; }, "region index 3 is not a region of this run"},
      {"region index 300", [](Ray& r) { r.ireg = 300; }, "region index 300"},
      {"set-up index", [](Ray& r) { r.igeom = 2; }, "geometry set-up index 2 is not a set-up of this run"},
      {"set-up where the region has no placement", [](Ray& r) { r.ireg = 2, r.igeom = 1, r.currvxl = {0, 0, 0}; },
       "region 2 has no placement in geometry set-up 1"},
      {"pencil-beam index", [](Ray& r) { r.jpb = 4; }, "pencil-beam index 4 is not a pencil beam of this run"},
      {"pencil-beam index all ones", [](Ray& r) { r.jpb = 0xffffffffu; }, "pencil-beam index 4294967295"},
      {"energy NaN", [&](Ray& r) { r.T = nan; }, "energy T is not a finite number"},
      {"energy infinite", [&](Ray& r) { r.T = -double(inf); }, "energy T is not a finite number"},
      {"direction NaN", [&](Ray& r) { r.v.y = float(nan); }, "direction ("},
      {"direction infinite", [&](Ray& r) { r.v.z = inf; }, "is not finite"},
      {"position infinite", [&](Ray& r) { r.x.x = inf; }, "position ("},
      {"weight NaN", [&](Ray& r) { r.wei = float(nan); }, "weight is not a finite number"},
      {"weight negative", [](Ray& r) { r.wei = -3; }, "weight -3 is not above 0"},
      {"weight 0", [](Ray& r) { r.wei = 0; }, "weight 0 is not above 0"},
      // Pencil beam 2 stands for N = 4 particles: one primary of it weighs 4 at most.
      {"weight beyond the beam's", [](Ray& r) { r.wei = 4.01f; }, "weight 4.01 is above the 4 that the generator gives a primary of pencil beam 2 at most"},
      {"weight 1e38", [](Ray& r) { r.wei = 1e38f; }, "weight 1e+38 is above"},
      // Particle 2's tables end at 1000 MeV.
      {"energy above the tables", [](Ray& r) { r.T = 1e9; }, "energy T = 1e+09 MeV lies above the stopping-power tables of particle 2, which end at 1000 MeV"},
      {"direction of length 0", [](Ray& r) { r.v = vec3dRT(0, 0, 0); }, "direction (0 0 0) is not of unit length (its length is 0)"},
      {"direction of length 2", [](Ray& r) { r.v = vec3dRT(0, 0, 2); }, "is not of unit length (its length is 2)"},
      {"voxel index past the grid", [](Ray& r) { r.currvxl.z = 40; }, "voxel index [2,9,40] lies outside the 10 x 10 x 40 grid"},
      {"voxel index below 0", [](Ray& r) { r.currvxl.x = 65535; }, "voxel index [65535,9,37]"},
      {"in-voxel position past the voxel", [](Ray& r) { r.x.z = 0.25f; }, "in-voxel position (0.1 0.1 0.25) lies outside its voxel"},
      {"in-voxel position below 0", [](Ray& r) { r.x.x = -0.01f; }, "lies outside its voxel of size (0.2 0.2 0.2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Ray> list = dumpTestList();
    c.corrupt(list[2]);
    std::vector<Ray> back = dumpTestList();
    const std::string why = parseDumpedRecords(dumpBytes(list), "run/dumpRayCPU.bin", dumpTestLimits(), back);
    EXPECT_NE(why.find("dump file run/dumpRayCPU.bin, record 2 (counted from 0, of 6): "), std::string::npos) << why;
    EXPECT_NE(why.find(c.field), std::string::npos) << why;
    EXPECT_TRUE(back.empty()) << "a refused dump leaves nothing to track";
    // The same corruption in a GPU record.
    std::vector<RayGPU> gpu;
    for (const Ray& r : list) gpu.push_back(toRayGPU(r));
    std::vector<RayGPU> gpuBack;
    const std::string gpuWhy = parseDumpedRecords(dumpBytes(gpu), "dumpRayGPU.bin", dumpTestLimits(), gpuBack);
    EXPECT_NE(gpuWhy.find("dump file dumpRayGPU.bin, record 2"), std::string::npos) << gpuWhy;
    EXPECT_NE(gpuWhy.find(c.field), std::string::npos) << gpuWhy;
  }
}

TEST(PrimaryDump, AFileThatIsNotAWholeNumberOfRecordsIsRefused) {
  const std::string whole = dumpBytes(dumpTestList());
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {whole.substr(0, whole.size() - 1), "holds 1151 bytes, not a whole number of 192-byte records"},
      {whole + "x", "holds 1153 bytes"},
      {std::string(100, '\0'), "holds 100 bytes"},
      {"", "holds no record: it is empty"},
  };
  for (const auto& c : cases) {
    std::vector<Ray> back;
    const std::string why = parseDumpedRecords(c.bytes, "dumpRayCPU.bin", dumpTestLimits(), back);
    EXPECT_NE(why.find(std::string("dump file dumpRayCPU.bin ") + c.text), std::string::npos) << why;
    EXPECT_TRUE(back.empty());
  }
  // 192 bytes of zeros are one record of particle 0 in region 0 at voxel 0 of set-up 0, pencil beam 0,
  // with no weight and no direction: nothing the generator writes.
  std::vector<Ray> back;
  EXPECT_NE(parseDumpedRecords(std::string(192, '\0'), "dumpRayCPU.bin", dumpTestLimits(), back)
                .find("dump file dumpRayCPU.bin, record 0 (counted from 0, of 1): weight 0 is not above 0"),
            std::string::npos);
  EXPECT_TRUE(back.empty());
  // Random bytes: refused at the first record that names what the run does not have.
  std::string noise(192 * 8, '\0');
  uint64_t s = 88172645463325252ull;
  for (char& ch : noise) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    ch = char(s >> 56);
  }
  const std::string why = parseDumpedRecords(noise, "noise.bin", dumpTestLimits(), back);
  EXPECT_NE(why.find("dump file noise.bin, record 0"), std::string::npos) << why;
}

namespace {

// Particle 2 ("proton") has tables from 0.001 to 1000 MeV.
DumpRecordLimits dumpTestLimitsWithTables() {
  DumpRecordLimits l = dumpTestLimits();
  l.bottomEnergy.assign(30, 0.0);
  l.bottomEnergy[2] = 0.001;
  l.particleNames.assign(30, "other");
  l.particleNames[2] = "proton";
  return l;
}

}  // namespace

TEST(PrimaryDump, EnergiesOutsideTheStoppingPowerTablesAreRefusedWithTheirValue) {
  const struct {
    double T;
    const char* text;  // "" when the energy is accepted
  } cases[] = {
      {-1, "energy T = -1 MeV is not above 0"},
      {0, "energy T = 0 MeV is not above 0"},
      {1e-300,
       "energy T = 1e-300 MeV lies below the stopping-power tables of particle proton, which start at 0.001 MeV"},
      {0.0005, "energy T = 0.0005 MeV lies below the stopping-power tables of particle proton"},
      {1e9, "energy T = 1e+09 MeV lies above the stopping-power tables of particle proton, which end at 1000 MeV"},
      {0.001, ""},
      {1000, ""},
      {-666, ""},  // the generator's mark of a primary discarded outside its field
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.T);
    std::vector<Ray> list = dumpTestList();
    list[4].T = c.T;
    std::vector<Ray> back;
    const std::string why = parseDumpedRecords(dumpBytes(list), "dumpRayCPU.bin", dumpTestLimitsWithTables(), back);
    if (*c.text == '\0') {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_NE(why.find(std::string("dump file dumpRayCPU.bin, record 4 (counted from 0, of 6): ") + c.text),
              std::string::npos)
        << why;
    EXPECT_TRUE(back.empty());
  }
  // A particle without tables still needs an energy above 0.
  std::vector<Ray> list = dumpTestList();
  list[1].iray = 7;
  list[1].T = 0;
  std::vector<Ray> back;
  EXPECT_NE(parseDumpedRecords(dumpBytes(list), "d.bin", dumpTestLimitsWithTables(), back)
                .find("record 1 (counted from 0, of 6): energy T = 0 MeV is not above 0"),
            std::string::npos);
}

// A beam's energy spread may draw primaries above the tables; the run tracks them and dumps them, so an
// energy up to what the record's pencil beam draws reads back, and one above it stays refused.
TEST(PrimaryDump, EnergiesAboveTheTablesReadBackUpToWhatTheirBeamDraws) {
  DumpRecordLimits limits = dumpTestLimitsWithTables();
  limits.drawnEnergy = {1000, 1000, 1000, 1020};  // pencil beam 3 draws up to 1020 MeV
  const struct {
    uint32_t jpb;
    double T;
    const char* text;  // "" when the energy is accepted
  } cases[] = {
      {3, 1015, ""},
      {3, 1020, ""},
      {3, 1030,
       "energy T = 1030 MeV lies above the stopping-power tables of particle proton, which end at 1000 MeV, "
       "and "
       "above the 1020 MeV pencil beam 3 draws at most"},
      {1, 1015,
       "energy T = 1015 MeV lies above the stopping-power tables of particle proton, which end at 1000 MeV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.T);
    std::vector<Ray> list = dumpTestList();
    list[2].jpb = c.jpb;
    list[2].T = c.T;
    std::vector<Ray> back;
    const std::string why = parseDumpedRecords(dumpBytes(list), "dumpRayCPU.bin", limits, back);
    if (*c.text == '\0') {
      EXPECT_EQ(why, "");
      EXPECT_EQ(back.size(), list.size());
      continue;
    }
    EXPECT_NE(why.find(std::string("record 2 (counted from 0, of 6): ") + c.text), std::string::npos) << why;
  }
}

// Below tables that start near a beam's energy its spread draws too: an energy down to what the record's
// pencil beam draws reads back, and one below it stays refused.
TEST(PrimaryDump, EnergiesBelowTheTablesReadBackDownToWhatTheirBeamDraws) {
  DumpRecordLimits limits = dumpTestLimitsWithTables();
  limits.bottomEnergy[2] = 20;                            // the proton's tables start at 20 MeV
  limits.drawnLowestEnergy = {100, 100, 100, 18};         // pencil beam 3 draws down to 18 MeV
  const struct {
    uint32_t jpb;
    double T;
    bool accepted;
  } cases[] = {{3, 19, true}, {3, 18, true}, {3, 17, false}, {1, 19, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.T);
    std::vector<Ray> list = dumpTestList();
    list[2].jpb = c.jpb;
    list[2].T = float(c.T);
    std::vector<Ray> back;
    const std::string why = parseDumpedRecords(dumpBytes(list), "dumpRayCPU.bin", limits, back);
    if (c.accepted) {
      EXPECT_EQ(why, "");
      EXPECT_EQ(back.size(), list.size());
      continue;
    }
    EXPECT_NE(why.find("record 2 (counted from 0, of 6): energy T = "), std::string::npos) << why;
    EXPECT_NE(why.find("lies below the stopping-power tables of particle proton, which start at"), std::string::npos)
        << why;
  }
}

TEST(PrimaryDump, ADumpMustHoldWhatTheBatchItReplacesPlans) {
  const PrimaryShares one = {{{0, 0}, 2000}};
  const PrimaryShares three = {{{0, 0}, 2000}, {{0, 1}, 2000}, {{0, 2}, 2000}};
  EXPECT_EQ(compareDumpWithBatch(three, three, "dumpRayCPU.bin", 0), "");
  const struct {
    const char* what;
    PrimaryShares dumped, planned;
    const char* text;
  } cases[] = {
      {"a dump of one beam of the three", one, three,
       "dump file dumpRayCPU.bin holds 2000 primaries: 2000 of pencil beam 1; batch 1 of this run, which it would "
       "replace, plans 6000 primaries: 2000 of pencil beam 1, 2000 of pencil beam 2, 2000 of pencil beam 3."},
      {"the same count of another beam", {{{0, 1}, 2000}}, one, "holds 2000 primaries: 2000 of pencil beam 2; batch 1"},
      {"another set-up", {{{1, 0}, 2000}}, one, "2000 of pencil beam 1 in geometry set-up 1"},
      {"more than planned", {{{0, 0}, 2001}}, one, "holds 2001 primaries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string why = compareDumpWithBatch(c.dumped, c.planned, "dumpRayCPU.bin", 0);
    EXPECT_NE(why.find(c.text), std::string::npos) << why;
    EXPECT_NE(why.find("lUndumpPrimaryList = true"), std::string::npos) << why;
  }
  // The shares of a list: its records by set-up and beam.
  const PrimaryShares shares = primarySharesOf(dumpTestList());
  EXPECT_EQ(shares.size(), 4u);
  EXPECT_EQ(shares.at({0, 0}), 2u);  // records 0 and 4
  EXPECT_EQ(shares.at({1, 1}), 2u);  // records 1 and 5
  // Beams named by the caller, many shares cut short.
  PrimaryShares many;
  for (int j = 0; j < 6; ++j) many[{0, j}] = 10;
  const std::string why = compareDumpWithBatch(many, one, "d.bin", 2, [](int j) { return "B" + std::to_string(j); });
  EXPECT_NE(why.find("holds 60 primaries: 10 of pencil beam B0, 10 of pencil beam B1, 10 of pencil beam B2, 10 of "
                     "pencil beam B3, ... (6 pencil beams in all); batch 3 of this run"),
            std::string::npos)
      << why;
}
