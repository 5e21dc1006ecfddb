// Program entry of brix: the start-up and everything after it live in brixcore (app/startup.h).
#include "app/startup.h"

int main(int argc, char** argv) {
  return brix::runProgram(argc, argv);
}
