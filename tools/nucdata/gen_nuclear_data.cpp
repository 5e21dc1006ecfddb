// gen_nuclear_data: writes the proton nuclear parameter tables of the data repository, or regenerates the
// committed sources that carry the same numbers for the GPU engine and the host.
//   gen_nuclear_data tables <dir>     -> <dir>/C12.txt, N14.txt, O16.txt, P31.txt, CA40.txt
//   gen_nuclear_data sources <root>   -> the files of generatedSources() under the repository root
#include "common/tool_arguments.h"
#include "float_text.h"
#include "generated_sources.h"
#include "proton_nuclear_tables.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  using namespace brix::nucdata;
  static const char* const kUsage = "usage: gen_nuclear_data tables <dir> | sources <repository root>\n";
  if (const int status = brix::tool_args::screenArguments(argc, argv, "gen_nuclear_data", kUsage); status >= 0)
    return status;
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    const std::string mode = argv[1];
    const std::filesystem::path dir = argv[2];
    if (mode == "tables") {
      std::filesystem::create_directories(dir);
      for (const auto& t : protonTargets())
        writeTextFile((dir / (t.name + ".txt")).string(), protonNuclearTableText(protonNuclearTable(t)));
    } else if (mode == "sources") {
      for (const auto& [rel, text] : generatedSources()) {
        std::filesystem::create_directories((dir / rel).parent_path());
        writeTextFile((dir / rel).string(), text);
      }
    } else {
      std::fprintf(stderr, "gen_nuclear_data: unknown mode '%s' (tables or sources)\n", mode.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_nuclear_data: %s\n", e.what());
    return 1;
  }
  return 0;
}
