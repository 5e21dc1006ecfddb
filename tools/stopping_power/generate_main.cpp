// brix_stopping_power_gen <out>: writes the built-in stopping-power table file (see dEds_table_file.h).
// Exit status 0 on success, 1 with a message naming the file on any failure.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "common/tool_arguments.h"
#include "core/atomic_file.h"
#include "stopping_power/builtin_stopping_tables.h"

int main(int argc, char** argv) {
  static const char* const kUsage = "usage: brix_stopping_power_gen <output file>\n";
  if (const int status = brix::tool_args::screenArguments(argc, argv, "brix_stopping_power_gen", kUsage); status >= 0)
    return status;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const std::string out = argv[1];
  try {
    const std::vector<uint8_t> bytes = brix::encodeDEdsTableFile(brix::builtinStoppingTables());
    const std::filesystem::path parent = std::filesystem::path(out).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    // Written whole through a temporary file, or straight into a device such as /dev/null.
    const std::string error =
        brix::writeFileWhole(out, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!error.empty()) {
      std::cerr << "brix_stopping_power_gen: cannot write '" << out << "': " << error << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "brix_stopping_power_gen: " << out << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
