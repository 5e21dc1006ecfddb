// The data repository reader: the index of a repository file holding the input, then every entry as text
// and as a buffer; the stopping form of the reader too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/data_manager.h"
#include "fuzz_support.h"

using namespace brix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeScratchFile("libBrix.data", {reinterpret_cast<const char*>(data), size});
  DataManager repository;
  std::string error;
  if (repository.tryInit(path, error)) {
    for (const std::string& name : repository.names) {
      repository.getTextFile(name);
      BufferObject b = repository.getBinaryFile(name);
      char probe[16];
      b.read(probe, 1, sizeof(probe));
      b.fseek(-1, 2);
      b.release();
    }
    repository.getTextFile("no such entry");
  }
  fuzz::refusalIsFine([&] {
    DataManager stopping;
    stopping.init(path);
  });
  return 0;
}
