// Settings requests, the "searchpath:" directives and the parallel check of the geometry set-ups.
#include <pthread.h>

#include <iostream>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/environment.h"
#include "core/fatal_error.h"
#include "core/progress_bar.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "core/worker_threads.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"
#include "input/settings_manager.h"
#include "input/string_tools.h"
#include "setup/run_setup.h"

namespace brix {

// Every "set" block is imported into settingsManager in the order the input lists them, and the
// merged settings are printed only at input verbosity 5 or above.
void loadSettingsRequests() {
  for (ParsedBlock* block : gBRIX.getNamedBlockList("set")) settingsManager.import(block, true);
  if (Verbose[kVerbosityInput] >= 5) {
    std::cout << "\n";
    settingsManager.info();
  }
}

// Each "searchpath:" directive is handled in turn: getNamedDirective takes the previous
// directive's text as a cursor and returns the next one, and an empty string ends the loop.
void parseSetupDirectives() {
  std::string line = gBRIX.getNamedDirective("searchpath:", "");
  while (!line.empty()) {
    const std::size_t colon = line.find(':');
    // The value is everything after the first colon, and a line with no colon gives an empty
    // value, which adds no directory.
    const std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
    std::cout << greencolor << "searchpath : " << value << normalcolor << "\n";
    if (checkBalancedQuotes(value) != 0) {
      std::cerr << redcolor << "Unbalanced quotes : " << value << normalcolor << "\n";
      std::cerr << redcolor << "Error in parsing directive " << magentacolor << line << redcolor << "\n";
      std::cerr << "Unbalanced quotes." << normalcolor << "\n" << std::flush;
      // Unbalanced quotes stop the run before any directory of this directive is added.
      haltWithError();
    }
    // Words are split at spaces, tabs and commas and trimmed, so "a, b" adds a and b; the empty
    // pieces that doubled separators leave are skipped.
    for (std::string word : strtokens(value, " \t,")) {
      word = trim(word);
      if (word.empty()) continue;
      if (addSearchPathDirectory(word) != 0) {
        std::cerr << redcolor << "Error in extending searchpath: \n";
        std::cerr << "\t=> directory \"" << word << "\" not found" << normalcolor << "\n";
        std::cerr << redcolor << "Error in parsing directive " << magentacolor << line << redcolor << "\n";
        std::cerr << "Please check input syntax." << normalcolor << "\n" << std::flush;
        endProcess(kExitErrorMinusOne, true);  // a bad search-path directory: documented status -1
      }
    }
    line = gBRIX.getNamedDirective("searchpath:", line);
  }
}

namespace {

// Work order of one checking thread: its index, the thread count, the shared per-set-up failure
// flags and whether it advances the progress bar.
struct GeometryCheckTask {
  int thread;
  int numThreads;
  std::vector<int>* failed;
  bool progress;
};

}  // namespace

// Set-up j goes to thread j % numThreads, so with 3 threads thread 1 checks 1, 4, 7 and so on; no
// two threads write the same element of failed.
void* checkIgeom(void* argument) {
  const GeometryCheckTask& task = *static_cast<GeometryCheckTask*>(argument);
  std::vector<int>& failed = *task.failed;
  for (int j = 0; j < static_cast<int>(failed.size()); ++j) {
    if (j % task.numThreads != task.thread) continue;
    if (regManager.checkGeometrySetup(j) != 0) failed[static_cast<std::size_t>(j)] = 1;
    if (task.progress) progressBar.update(j, std::cout);
  }
  return nullptr;
}

// Returns true when any set-up fails its check or the thin-region placement is refused, and false
// when all pass.
bool checkGeometrySetups_in_parallel() {
  const int numRegions = static_cast<int>(regManager.regions.size());
  // A run whose delivery recorded no set-up is tracked in the geometry as it stands: that is set-up 0.
  if (numRegions > 0 && regManager.glayouts.empty() && regManager.regions.front().ngeom < 0)
    regManager.addGeometrySetup();
  // glayouts holds one layout per region per set-up, so 3 regions with 12 layouts give N = 4
  // set-ups.
  const int N = numRegions > 0 ? static_cast<int>(regManager.glayouts.size()) / numRegions : 0;
  const int Vg = Verbose[kVerbosityGeometry];
  if (Vg >= 3) std::cout << "Geometry setups to check: " << N << "\n";
  // The bar is drawn only for more than 80 set-ups and only when geometry verbosity is 0 or below,
  // so it never mixes with verbose output.
  const bool progress = N > 80 && Vg <= 0;
  if (progress) {
    std::cout << greencolor << "number of setups = " << N << normalcolor << "\n";
    progressBar.resize(N);
    progressBar.start(std::cout);
  }
  if (numRegions > 0 && regManager.regions.front().ngeom < 0) regManager.consolidateGeometrySetups();

  std::vector<int> failed(static_cast<std::size_t>(N), 0);
  // A thread limit of 0 or below means one thread.
  const int numThreads = pthreads_max_num > 0 ? pthreads_max_num : 1;
  std::vector<GeometryCheckTask> tasks(static_cast<std::size_t>(numThreads));
  for (int t = 0; t < numThreads; ++t) tasks[std::size_t(t)] = {t, numThreads, &failed, progress};
  runWorkerThreads("geometry check", numThreads, [&tasks](int t) { checkIgeom(&tasks[std::size_t(t)]); });
  if (progress) progressBar.stop(std::cout);

  bool any = false;
  for (int f : failed) any = any || f != 0;
  if (any) {
    // Every failing index is listed, for example "2 5", before returning.
    std::cerr << redcolor << "Error(s) found for the following geometry setup(s):\n";
    for (int j = 0; j < N; ++j)
      if (failed[std::size_t(j)] != 0) std::cerr << j << " ";
    std::cerr << normalcolor << "\n" << std::flush;
    return true;
  }
  // The placement check runs only once every set-up has passed.
  if (const std::string why = regManager.thinRegionPlacementProblem(); !why.empty()) {
    std::cerr << redcolor << "Error: " << why << normalcolor << "\n" << std::flush;
    return true;
  }
  if (Vg >= 3) std::cout << greencolor << "\tall setups were successfully checked: OK" << normalcolor << "\n";
  return false;
}

}  // namespace brix
