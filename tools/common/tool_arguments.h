// The command line of the build-time tools. None of them takes an option: every argument is a file, a
// folder, a mode word or a number. So "--help" and "-h" print the usage on standard output and the tool
// writes nothing, and any other argument that begins with '-' (but is not a number) is refused with the
// usage on standard error, instead of being taken for the path of the output file (a path that begins
// with '-' is written "./-name").
#pragma once

#include <cctype>
#include <cstdio>
#include <cstring>

namespace brix::tool_args {

// -1: run the tool with its arguments; otherwise the status main returns at once: 0 after the usage was
// printed for --help or -h, 2 after an unknown option was refused. usage is the full usage text (ending
// with a line feed); tool is the program's name for the refusal.
inline int screenArguments(int argc, char** argv, const char* tool, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool number = a[0] == '-' && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.');
    if (a[0] == '-' && a[1] != '\0' && !number) {
      std::fprintf(stderr, "%s: unknown option '%s' (this tool takes no options)\n", tool, a);
      std::fputs(usage, stderr);
      return 2;
    }
  }
  return -1;
}

}  // namespace brix::tool_args
