// brix_pack: packs files into the physics data repository libBrix.data.
// Usage: brix_pack <out> <name1> <file1> <name2> <file2> ...
// Exit status 0 on success, 1 on any error (message on standard error naming the file).
#include <cstdio>
#include <iostream>

#include "common/tool_arguments.h"
#include "packer/data_repository_file.h"

int main(int argc, char** argv) {
  static const char* const kUsage =
      "usage: brix_pack <out> <name1> <file1> [<name2> <file2> ...]\n       every entry needs a name and a file\n";
  if (const int status = brix::tool_args::screenArguments(argc, argv, "brix_pack", kUsage); status >= 0)
    return status;
  if (argc < 2 || (argc - 2) % 2 != 0) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  std::vector<brix::DataRepositorySource> sources;
  for (int i = 2; i + 1 < argc; i += 2) sources.push_back({argv[i], argv[i + 1]});
  try {
    brix::packDataRepository(argv[1], sources);
  } catch (const brix::DataRepositoryError& e) {
    std::cerr << "brix_pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
