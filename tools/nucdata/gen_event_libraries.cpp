// gen_event_libraries <dir>: writes the 13 fragmentation event libraries libEvents_*.dat into <dir>.
#include "common/tool_arguments.h"
#include "core/atomic_file.h"
#include "event_library.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  using namespace brix::nucdata;
  static const char* const kUsage = "usage: gen_event_libraries <dir>\n";
  if (const int status = brix::tool_args::screenArguments(argc, argv, "gen_event_libraries", kUsage); status >= 0)
    return status;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    // The seed is fixed and goes up by one for each spec, so each library gets its own stream and
    // every run writes the same bytes.
    uint64_t seed = 20261214;
    for (const auto& spec : eventLibrarySpecs()) {
      const std::vector<char> bytes = buildEventLibrary(spec, seed++);
      // Checking before writing means a malformed image throws and its file is never written,
      // while libraries already written stay.
      checkEventLibrary(bytes, spec.fileName);
      const auto path = std::filesystem::path(argv[1]) / spec.fileName;
      // The bytes are copied into a std::string with an explicit size, so zero bytes inside the
      // image are kept.
      if (const std::string error = brix::writeFileWhole(path.string(), std::string(bytes.data(), bytes.size()));
          !error.empty())
        throw std::runtime_error("cannot write '" + path.string() + "': " + error);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_event_libraries: %s\n", e.what());
    return 1;
  }
  return 0;
}
