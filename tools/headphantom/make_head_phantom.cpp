// brix_make_head_phantom <output.mhd>: writes the synthetic head phantom "MrHead" (see head_phantom.h).
#include <cstdio>

#include "head_phantom.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brix_make_head_phantom <output.mhd>\n");
    return 1;
  }
  const std::string error = brix::writeHeadPhantom(argv[1], brix::HeadPhantomGrid{});
  if (!error.empty()) {
    std::fprintf(stderr, "brix_make_head_phantom: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
