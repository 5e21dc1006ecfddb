// Program entry of brix.
#include <cstdio>

int main(int, char**) {
  std::printf("brix %s\n", BRIX_VERSION_TEXT);
  return 0;
}
