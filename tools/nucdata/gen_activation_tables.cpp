// gen_activation_tables <dir>: writes the activation cross-section tables cs_<element>_<isotope>.txt.
#include "activation_cross_sections.h"
#include "common/tool_arguments.h"
#include "float_text.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv) {
  using namespace brix::nucdata;
  static const char* const kUsage = "usage: gen_activation_tables <dir>\n";
  // A non-negative status from screenArguments ends the program with that status; a negative one
  // lets argument checking go on.
  if (const int status = brix::tool_args::screenArguments(argc, argv, "gen_activation_tables", kUsage); status >= 0)
    return status;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    // Creates the directory and any missing parents, then writes one table per pathway under the
    // name activationTableName gives it.
    std::filesystem::create_directories(argv[1]);
    for (const auto& p : activationPathways())
      writeTextFile((std::filesystem::path(argv[1]) / activationTableName(p)).string(), activationTableText(p));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_activation_tables: %s\n", e.what());
    return 1;
  }
  return 0;
}
