// brix_make_head_phantom <output.mhd>: writes the synthetic head phantom "MrHead" (see head_phantom.h).
#include <cstdio>

#include "common/tool_arguments.h"
#include "head_phantom.h"

int main(int argc, char** argv) {
  static const char* const kUsage = "usage: brix_make_head_phantom <output.mhd>\n";
  // A non-negative status from screenArguments ends the program with that status, and only a
  // negative one goes on to the argument count check.
  if (const int status = brix::tool_args::screenArguments(argc, argv, "brix_make_head_phantom", kUsage); status >= 0)
    return status;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  // The output depends only on the path, because the default grid is always used; an empty message
  // means the file was written.
  const std::string error = brix::writeHeadPhantom(argv[1], brix::HeadPhantomGrid{});
  if (!error.empty()) {
    std::fprintf(stderr, "brix_make_head_phantom: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
