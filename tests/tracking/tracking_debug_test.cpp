// Tracking debug aids without a run: the UID window, the track files per geometry set-up, the particle
// dump and the refusal of a zero random state.
#include "tracking/tracking_debug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/debug_settings.h"
#include "core/diagnostic_streams.h"
#include "core/run_paths.h"
#include "support/temp_dir.h"

using namespace brix;

namespace {

// Points the run's output directory at a fresh temporary directory for each test and restores the
// previous one afterwards.
struct OutputDirFixture : ::testing::Test {
  brixtest::TempDir tmp;
  // Member initialisers run before the constructor body, so this captures the directory in force
  // before the body replaces it.
  std::string savedDir = outputDir;
  OutputDirFixture() { outputDir = tmp.str(); }
  ~OutputDirFixture() override {
    // Closes any track streams a test left open so that nothing is written into the temporary
    // directory after it is gone.
    for (std::ofstream* s : {&frays, &frays_secondary, &finitialPoint, &ffinalPoint})
      if (s->is_open()) s->close();
    currGeomIdxForPlottingTracks = -1;
    outputDir = savedDir;
  }
};

using TrackingDebug = OutputDirFixture;
using TrackingDebugDeathTest = OutputDirFixture;

}  // namespace

TEST(TrackingDebugWindow, DefaultWindowTracesNobodyAndASetWindowIsInclusive) {
  const uint64_t lo = trackingDebugMinUID, hi = trackingDebugMaxUID;
  // With both bounds at the largest value, even -1, whose unsigned image is that value, must not
  // count as traced.
  trackingDebugMinUID = trackingDebugMaxUID = std::numeric_limits<uint64_t>::max();
  for (int64_t uid : {int64_t(0), int64_t(1), int64_t(1) << 40, std::numeric_limits<int64_t>::max(), int64_t(-1)})
    EXPECT_FALSE(isTracedUID(uid)) << uid;
  trackingDebugMinUID = 10;
  trackingDebugMaxUID = 12;
  struct Case {
    int64_t uid;
    bool traced;
  };
  // Both bounds are included: 10 and 12 are traced, 9 and 13 are not, and -1 stays untraced
  // although its unsigned image exceeds 12.
  for (const Case& c : {Case{9, false}, Case{10, true}, Case{12, true}, Case{13, false}, Case{-1, false}})
    EXPECT_EQ(isTracedUID(c.uid), c.traced) << c.uid;
  trackingDebugMinUID = lo;
  trackingDebugMaxUID = hi;
}

TEST_F(TrackingDebug, TrackFilesFollowTheGeometrySetUp) {
  updateFilesForPlottingTracks(0);
  frays << "a\n";
  finitialPoint << "b\n";
  // Calling again with the current set-up leaves the open files alone, so "a" and "c" both end up
  // in primary.txt.
  updateFilesForPlottingTracks(0);  // the same set-up keeps appending
  frays << "c\n";
  frays_secondary << "s\n";
  ffinalPoint << "f\n";
  EXPECT_EQ(currentGeometryDir, tmp.str() + "/geom/geom0");
  // Changing set-up closes the files of set-up 0, which makes their contents readable below.
  updateFilesForPlottingTracks(1);  // another set-up: the first set's files are closed and complete
  const std::string dir0 = tmp.str() + "/geom/geom0/tracks/";
  EXPECT_EQ(brixtest::readFile(dir0 + "primary.txt"), "a\nc\n");
  EXPECT_EQ(brixtest::readFile(dir0 + "initialPoint.txt"), "b\n");
  EXPECT_EQ(brixtest::readFile(dir0 + "secondary.txt"), "s\n");
  EXPECT_EQ(brixtest::readFile(dir0 + "finalPoint.txt"), "f\n");
  frays << "d\n";
  // "d" was written while set-up 1 was current, so it lands in geom1, and reopening geom0 drops
  // "a" and "c".
  updateFilesForPlottingTracks(0);  // back to set-up 0: its files start again, truncated
  frays << "e\n";
  // The stream is still open, so its buffer must be flushed before the file is read.
  frays.flush();
  EXPECT_EQ(brixtest::readFile(dir0 + "primary.txt"), "e\n");
  EXPECT_EQ(brixtest::readFile(tmp.str() + "/geom/geom1/tracks/primary.txt"), "d\n");
}

TEST_F(TrackingDebug, DumpWritesTheParticlesRawBytes) {
  Ray r = blankRay();
  r.T = 123.5;
  r.UID = 77;
  r.randState = 0x0123456789abcdefull;
  ASSERT_TRUE(dumpRay(r));
  const std::string bytes = brixtest::readFile(tmp.file("raydump"));
  ASSERT_EQ(bytes.size(), sizeof(Ray));
  EXPECT_EQ(std::memcmp(bytes.data(), &r, sizeof(Ray)), 0);
  r.T = 1;
  ASSERT_TRUE(dumpRay(r));  // replaced, not appended
  EXPECT_EQ(brixtest::readFile(tmp.file("raydump")).size(), sizeof(Ray));
  // This directory does not exist, so the dump cannot open its file; it returns false and names
  // the full path on stderr.
  outputDir = tmp.file("missing/dir");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dumpRay(r));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("missing/dir/raydump"), std::string::npos);
}

TEST_F(TrackingDebugDeathTest, AZeroRandomStateIsRefusedNamingTheParticle) {
  Ray r = blankRay();
  r.UID = 41;
  r.jpb = 3;
  r.randState = 0;
  EXPECT_EXIT(beginTrackDebug(r), ::testing::ExitedWithCode(1),
              "particle UID 41 \\(pencil beam 3\\) has a zero random state and cannot be tracked");
}
