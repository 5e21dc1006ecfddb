// The embedding interface from a C program linked to the engine library: initialisation (a directory
// without the data repository gives -11 with the message only in the error sink), the documented codes of
// the settings, region, scorer, material, phantom, beam and tracking calls, and 1000 protons of 100 MeV
// tracked into water whose dose, read back through the interface, peaks where PSTAR's range says; the
// engine's messages never reach the console. A second C program makes every bad call a new user makes, in
// one process: each returns its code, changes nothing, and the process survives to give the right peak.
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

}  // namespace
