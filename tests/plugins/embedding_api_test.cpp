// The embedding interface from a C program linked to the engine library: initialisation (a directory
// without the data repository gives -11 with the message only in the error sink), then the documented
// codes of the settings, region, scorer and material calls; the engine's messages never reach the console.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace {

TEST(EmbeddingInterface, ACProgramRunsTheDocumentedSequences) {
  brixtest::TempDir dir;
  const std::string empty = dir.file("empty");
  std::system(("mkdir -p '" + empty + "'").c_str());
  const std::string cmd = std::string("'") + BRIX_TEST_EMBEDDING_PROGRAM + "' '" + BRIX_TEST_BRIXDIR + "' '" +
                          empty + "' '" + dir.file("errors.txt") + "' 2>&1";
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
