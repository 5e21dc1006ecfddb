// Keys a run reads but does not act on, as a user meets them in a small water run: each one given says so
// once, naming the key, and the run goes on; a region-of-interest file that the run does not use is left
// unread with a warning; a field naming beam-line filters stops before anything is tracked, since tracking
// without the range shifter named would put every range too deep.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_runner.h"

namespace brixtest {
namespace {

class DormantKeysRun : public ProgramRunTest {
 protected:
  static std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

constexpr const char* kDormantWater =
    "nprim = 50\n"
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [1,1,20] ; material = water ; score = [dose]\n";

TEST_F(DormantKeysRun, EachDormantKeySaysSoOnceAndTheRunGoesOn) {
  write("brix.inp", std::string(kDormantWater) +
                        "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 1\n"
                        "lKALPPhaseSpace = true\n"
                        "pbLineFilterDs = 0.1\n"
                        "lPBRoiSelect = true ; scanGridAlpha = 30\n"
                        "lRippleFilter = true\n"
                        "set: nucOff ; lTracking_nuc = false ; regions = Phantom\n"
                        "ROIfname = plan_rois.txt\n");
  const RunResult r = run({"-f", "brix.inp", "-o", "out", "-noplugin", "-V0"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const std::string all = r.out + r.err;
  const struct {
    const char* words;
  } warnings[] = {
      {"Warning: the key lKALPPhaseSpace (line 4 of ./brix.inp) is read but not acted on"},
      {"Warning: the key pbLineFilterDs (line 5 of ./brix.inp) is read but not acted on"},
      {"Warning: the key lPBRoiSelect (line 6 of ./brix.inp)"},
      {"Warning: the key scanGridAlpha (line 6 of ./brix.inp)"},
      {"Warning: the key lRippleFilter (line 7 of ./brix.inp)"},
      {"Warning: the setting lTracking_nuc of the set block nucOff (line 8 of ./brix.inp) is recorded but not "
       "applied"},
      {"Warning: the region-of-interest file 'plan_rois.txt' (key ROIfname) is not read"},
  };
  for (const auto& w : warnings) EXPECT_EQ(countOf(all, w.words), 1u) << w.words << "\n" << all;
  EXPECT_EQ(all.find("Warning: the setting regions"), std::string::npos) << all;  // a restriction, not a setting
  EXPECT_EQ(all.find("Warning: the setting  of"), std::string::npos) << all;     // the block's ID, not a setting
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "score" / "Phantom.Dose.mhd"));

  // A plain run says nothing of the kind.
  write("plain.inp", std::string(kDormantWater) + "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 1\n");
  const RunResult plain = run({"-f", "plain.inp", "-o", "plain", "-noplugin", "-V0"});
  ASSERT_EQ(plain.status, 0) << plain.err << plain.out;
  EXPECT_EQ((plain.out + plain.err).find("Warning: the "), std::string::npos) << plain.out << plain.err;
}

TEST_F(DormantKeysRun, FieldFiltersStopBeforeTrackingNamingThem) {
  write("brix.inp", std::string(kDormantWater) +
                        "field: 1 ; O = [0,0,-50] ; L = [14,14,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; "
                        "look_at = [0,0,0] ; from_distance = 50 ; filters = [RS3cmR1, clip]\n"
                        "pb: 1 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 1\n");
  const RunResult r = run({"-f", "brix.inp", "-o", "out", "-noplugin", "-V0"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string all = r.out + r.err;
  EXPECT_NE(all.find("Error: field Field_1 (line 3 of ./brix.inp) names the beam-line filters [RS3cmR1, clip] "
                     "(key filters)"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("Tracking particles"), std::string::npos) << all;
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "score" / "Phantom.Dose.mhd"));
}

}  // namespace

namespace {

// lwriteCTbin writes CT.bin from the program-wide phantom grid of the keys nx, ny, nz and Lx, Ly, Lz (by
// default 4 x 4 x 10 cm), never from a region's CT: with lResample = true and voxelDx/Dy/Dz of 1 cm that
// grid is 4 x 4 x 10 voxels, and the run writes it at the end of its set-up, also in a dry run, in its
// layout (i32 version 0, i32 counts, f32 voxel sizes [cm], then i16 CT numbers: 28 + 2 x 160 bytes), with
// every CT number 0 since no CT was read into it, and it says so once. Without lResample it writes none
// (the keyword table shows that case).
TEST_F(DormantKeysRun, CtBinHoldsTheResampledPhantomGridAndSaysItHoldsNoCt) {
  const std::string resample = "lwriteCTbin = true\nlResample = true ; voxelDx = 1 ; voxelDy = 1 ; voxelDz = 1\n";
  const struct {
    const char* name;
    std::string deck;
    std::vector<std::string> options;
  } cases[] = {
      {"water", std::string(kDormantWater) + resample, {}},
      {"the head CT",
       "nprim = 50\nregion: Phantom ; CTscan = MrHead ; pivot = [0.5,0.5,0.0] ; O = [0,0,0] ; score = [dose]\n" +
           resample,
       {}},
      {"water, dry run", std::string(kDormantWater) + resample, {"-n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "out");
    write("brix.inp", c.deck);
    std::vector<std::string> args = {"-f", "brix.inp", "-o", "out", "-noplugin", "-V0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_EQ(countOf(all, "Warning: out/CT.bin (lwriteCTbin) holds the program-wide phantom grid of 4 x 4 x 10 "
                           "voxels of 1 x 1 x 1 cm (the keys nx, ny, nz and Lx, Ly, Lz, after lResample when it "
                           "is on), into which this run loaded no CT: its CT numbers are all 0"),
              1u)
        << all;
    const std::string bytes = slurp(dir / "out" / "CT.bin");
    ASSERT_EQ(bytes.size(), 28u + 2u * 160u);
    int32_t head[4];
    float h[3];
    std::memcpy(head, bytes.data(), sizeof head);
    std::memcpy(h, bytes.data() + 16, sizeof h);
    EXPECT_EQ(head[0], 0);
    EXPECT_EQ(head[1], 4);
    EXPECT_EQ(head[2], 4);
    EXPECT_EQ(head[3], 10);
    for (float v : h) EXPECT_NEAR(v, 1.0f, 1e-6f);
    EXPECT_EQ(bytes.substr(28), std::string(320, '\0'));
  }
}

}  // namespace
}  // namespace brixtest
