#include "core/thread_locks.h"

namespace brix {

int pthreads_max_num = 0;

pthread_mutex_t cout_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t scoring_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t secondaryList_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t plugin_mutex[kNumPluginMutexes];
pthread_mutex_t ivoxel_scoring_mutex[kNumVoxelScoringMutexes];
bool consoleLineOpen = false;

void writeConsoleLines(std::ostream& os, const std::string& lines) {
  pthread_mutex_lock(&cout_mutex);
  if (consoleLineOpen) {
    os << "\n";  // the marks' line is ended; the meter goes on on the next one
    consoleLineOpen = false;
  }
  os << lines << std::flush;
  pthread_mutex_unlock(&cout_mutex);
}

}  // namespace brix
