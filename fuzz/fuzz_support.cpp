/*
 * Gives the fuzz targets their shared setup. setUp runs once per process: it makes stops throw
 * StopSignal, turns colours off, creates the scratch directory and registers its removal at exit.
 * writeScratchFile puts an input's bytes into that directory. splitParts cuts one input into
 * pieces, and fitsAllocationLimit bounds the grid a map3d header may request.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/colors.h"

namespace brix::fuzz {

namespace {

[[noreturn]] void throwStop(int status) {
  throw StopSignal{status};
}

std::string makeScratchDir() {
  struct stat st {};
  const std::string root = (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
  std::string path = root + "/brix-fuzz-XXXXXX";
  // mkdtemp replaces the XXXXXX in path's own buffer, so path then holds the created name.
  if (mkdtemp(path.data()) == nullptr) {
    std::perror("brix fuzz: cannot make a scratch directory");
    std::abort();
  }
  return path;
}

void removeScratchDir() {
  const std::string cmd = "rm -rf '" + scratchDir() + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "brix fuzz: could not remove %s\n", scratchDir().c_str());
}

}  // namespace

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  setStopHook(throwStop);
  disableOutputColoring();
  // Builds the static directory name before atexit registers removeScratchDir, so the removal runs
  // while that string still exists.
  scratchDir();
  std::atexit(removeScratchDir);
}

const std::string& scratchDir() {
  static const std::string dir = makeScratchDir();
  return dir;
}

std::string writeScratchFile(const std::string& name, std::string_view bytes) {
  const std::string path = scratchDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close so that a failed flush also aborts.
  if (!out) {
    std::fprintf(stderr, "brix fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

bool fitsAllocationLimit(const StructMap3d& header) {
  // The read does the same for a large grid as for a small one once the header's arithmetic (checked for
  // every input) has passed; filling tens of megabytes per input only held the fuzzer at ~50 inputs/s.
  constexpr uint64_t kLimitBytes = 1ull << 20;
  // Types outside 1 to 10 pass unchecked, so typeSize is only indexed for 1 to 10.
  if (header.type < 1 || header.type > 10) return true;
  // With a 4-byte type, counts up to 262144 pass.
  return header.count <= kLimitBytes / static_cast<uint64_t>(map3d::typeSize[header.type]);
}

std::vector<std::string_view> splitParts(const uint8_t* data, std::size_t size, std::size_t maxParts) {
  static constexpr std::string_view kSeparator = "\n----\n";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  // Stops with one slot left, so the remainder becomes the last part. With maxParts 2,
  // "a\n----\nb\n----\nc" gives "a" and "b\n----\nc".
  while (parts.size() + 1 < maxParts) {
    const std::size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  parts.push_back(rest);
  return parts;
}

}  // namespace brix::fuzz
