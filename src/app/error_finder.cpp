#include "app/error_finder.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "beam/primary_lists.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/path_utils.h"
#include "tracking/batch_tracking.h"

namespace brix {

namespace {

// The next, finer chunk size of a resumed search.
long long refine(long long step) {
  switch (step) {
    case 10000000: return 100000;
    case 100000: return 1000;
    case 1000: return 10;
    case 10: return 1;
    default: return step;
  }
}

// The log's closing line of a search that tracked every chunk: the next run starts a new search, since
// there is no failed chunk to resume at.
constexpr const char* kSearchEndedLine = "# search ended: no tracking error found";

long long firstStep(std::size_t n) {
  if (n >= 10000000) return 10000000;
  if (n >= 100000) return 100000;
  if (n >= 1000) return 1000;
  return 10;
}

}  // namespace

void errorFinderSearch(const std::string& logPath, std::size_t n,
                       const std::function<void(std::size_t, std::size_t)>& trackChunk) {
  // The pairs (chunk size, first primary) of the log, up to its first line that is neither a pair nor the
  // closing line of a search that ended.
  std::vector<std::pair<long long, long long>> previous;
  bool ended = false;
  const bool exists = file_exists(logPath);
  if (exists) {
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
      if (line == kSearchEndedLine) {
        ended = true;
        continue;
      }
      std::istringstream words(line);
      long long s = 0, f = 0;
      if (!(words >> s >> f)) break;
      previous.emplace_back(s, f);
      ended = false;
    }
  }
  const bool resume = exists && !ended;
  std::cout << redcolor
            << (resume ? "continue search for an error unrolling previous log" : "starting a new search for an error")
            << "\n";
  if (ended) std::cout << "the search of " << logPath << " ended without a tracking error\n";
  std::cout << normalcolor << "\n";
  std::ofstream log(logPath, resume ? std::ios::app : std::ios::trunc);
  long long step = -1, first = -1;
  bool read = false;
  if (resume) {
    for (const auto& [s, f] : previous) {
      std::cout << greencolor << "previous step: " << s << " " << f << "\n";
      step = s;
      first = f;
      read = true;
    }
  }
  if (read && (step < 1 || first < 0 || static_cast<std::size_t>(first) >= n)) {
    // A chunk size below 1 would never advance; a first primary beyond the batch belongs to another input.
    std::cout << redcolor << "the last line of " << logPath << " (" << step << " " << first
              << ") does not fit this batch of " << n << " primaries: starting a new search" << normalcolor << "\n";
    read = false;
  }
  if (!read) {
    first = 0;
    step = firstStep(n);
  } else {
    step = refine(step);
  }
  for (long long f = 0;; ++f) {
    const std::size_t g = static_cast<std::size_t>(first + step * f);
    const std::size_t h = std::min(n, g + static_cast<std::size_t>(step));
    std::cout << "checking " << g << " -> " << static_cast<long long>(h) - 1 << std::endl;
    if (log.is_open()) {
      log << step << " " << g << "\n";
      log.flush();  // on disk before the chunk is tracked: a crash leaves it as the last line
    }
    trackChunk(g, h);
    if (h >= n) break;
  }
  if (log.is_open()) {
    log << kSearchEndedLine << "\n";
    log.flush();
  }
}

void errorFinder() {
  const bool gpu = numGPUDevAvail != 0;
  const std::vector<Ray> cpuCopy = gpu ? std::vector<Ray>() : primaryList;
  const std::vector<RayGPU> gpuCopy = gpu ? *primaryListGPU : std::vector<RayGPU>();
  const std::size_t n = gpu ? gpuCopy.size() : cpuCopy.size();
  errorFinderSearch("errorFinder.log", n, [&](std::size_t g, std::size_t h) {
    if (gpu)
      primaryListGPU->assign(gpuCopy.begin() + static_cast<std::ptrdiff_t>(g), gpuCopy.begin() + static_cast<std::ptrdiff_t>(h));
    else
      primaryList.assign(cpuCopy.begin() + static_cast<std::ptrdiff_t>(g), cpuCopy.begin() + static_cast<std::ptrdiff_t>(h));
    trackPencilBeams();
  });
  std::cout << greencolor << "Happy ending: no tracking error found!" << normalcolor << std::endl;
  halt();
}

}  // namespace brix
