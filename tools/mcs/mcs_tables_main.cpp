// brix_mcs_tables <directory>: fits the 2GR form to Moliere's distribution on the whole grid and writes
// the seven tables (w1_2GR.txt ... m_2GR.txt) into the directory. The shipped tables are in data/mcs.
#include "common/tool_arguments.h"
#include "mcs_tables.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  static const char* const kUsage = "usage: brix_mcs_tables <directory>\n";
  if (const int status = brix::tool_args::screenArguments(argc, argv, "brix_mcs_tables", kUsage); status >= 0)
    return status;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    brix::mcs_gen::writeMcsTables(argv[1], brix::mcs_gen::buildMcsTables());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brix_mcs_tables: %s\n", e.what());
    return 1;
  }
  return 0;
}
