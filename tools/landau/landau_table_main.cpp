// brix_landau_table <output.cpp>: computes the Landau quantile table and writes it as C++ source.
#include "common/tool_arguments.h"
#include "core/atomic_file.h"
#include "landau_table_writer.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  static const char* const kUsage = "usage: brix_landau_table <output.cpp>\n";
  // Any non-negative status from screenArguments is returned as is, and only a negative one goes
  // on to the check for exactly one output path.
  if (const int status = brix::tool_args::screenArguments(argc, argv, "brix_landau_table", kUsage); status >= 0)
    return status;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  // The whole table and its source text are computed before the write, so a failure can only come
  // from writing the file.
  const std::string source = brix::landau_gen::landauTableSource(brix::landau_gen::landauQuantileTable());
  if (const std::string error = brix::writeFileWhole(argv[1], source); !error.empty()) {
    std::fprintf(stderr, "brix_landau_table: cannot write '%s': %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
