// The embedding interface from a C program linked to the engine library: initialisation (a directory
// without the data repository gives -11 with the message only in the error sink), the documented codes of
// the settings, region, scorer, material, phantom, beam and tracking calls, and 1000 protons of 100 MeV
// tracked into water whose dose, read back through the interface, peaks where PSTAR's range says; the
// engine's messages never reach the console. A second C program makes every bad call a new user makes, in
// one process: each returns its code, changes nothing, and the process survives to give the right peak.
// A third one uses an engine over a session: maps read back between tracking calls (LETd included) are
// those of all the tracking so far, and 20 initialisations in a row each give an engine as new without
// the process's memory growing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace {

TEST(EmbeddingInterface, ACProgramRunsTheDocumentedSequences) {
  brixtest::TempDir dir;
  const std::string empty = dir.file("empty");
  std::system(("mkdir -p '" + empty + "'").c_str());
  const std::string cmd = "cd '" + dir.str() + "' && '" + BRIX_TEST_EMBEDDING_PROGRAM + "' '" + BRIX_TEST_BRIXDIR +
                          "' '" + empty + "' '" + dir.file("errors.txt") + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int status = pclose(p);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "all checks passed\n");
}

TEST(EmbeddingInterface, ACProgramSurvivesEveryBadCallWithTheDocumentedCode) {
  brixtest::TempDir dir;
  const std::string cmd = "cd '" + dir.str() + "' && '" + BRIX_TEST_EMBEDDING_BAD_CALLS + "' '" + BRIX_TEST_BRIXDIR +
                          "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int status = pclose(p);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "all checks passed\n");
}

// Runs the repeated-use host on one of its parts in a scratch directory: its output and exit status.
std::string runRepeatedRuns(const std::string& part, int& status) {
  brixtest::TempDir dir;
  const std::string cmd = "cd '" + dir.str() + "' && '" + BRIX_TEST_EMBEDDING_REPEATED_RUNS + "' '" +
                          BRIX_TEST_BRIXDIR + "' " + part + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    status = -1;
    return "";
  }
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  status = pclose(p);
  return out;
}

TEST(EmbeddingInterface, ACProgramEvaluatingBetweenTrackingCallsReadsTheMapsOfAllTheTracking) {
  int status = 0;
  EXPECT_EQ(runRepeatedRuns("letd", status), "all checks passed\n");
  EXPECT_EQ(status, 0);
}

// Tracks an embedded engine cuts at the step cap are reported through its error sink, per tracking call.
TEST(EmbeddingInterface, ACProgramIsToldOfTheTracksEachCallCutAtTheStepCap) {
  int status = 0;
  EXPECT_EQ(runRepeatedRuns("stepcap", status), "all checks passed\n");
  EXPECT_EQ(status, 0);
}

TEST(EmbeddingInterface, ACProgramInitialisingTwentyTimesGetsAnEngineAsNewWithoutGrowing) {
  int status = 0;
  EXPECT_EQ(runRepeatedRuns("cycles", status), "all checks passed\n");
  EXPECT_EQ(status, 0);
}

}  // namespace
