// gen_event_libraries <dir>: writes the 13 fragmentation event libraries libEvents_*.dat into <dir>.
#include "event_library.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  using namespace brix::nucdata;
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_event_libraries <dir>\n");
    return 1;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    uint64_t seed = 20261214;
    for (const auto& spec : eventLibrarySpecs()) {
      const std::vector<char> bytes = buildEventLibrary(spec, seed++);
      checkEventLibrary(bytes, spec.fileName);
      const auto path = std::filesystem::path(argv[1]) / spec.fileName;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) throw std::runtime_error("cannot write '" + path.string() + "'");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_event_libraries: %s\n", e.what());
    return 1;
  }
  return 0;
}
