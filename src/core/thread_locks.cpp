#include "core/thread_locks.h"

namespace brix {

int pthreads_max_num = 0;

pthread_mutex_t cout_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t scoring_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t secondaryList_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t plugin_mutex[kNumPluginMutexes];
pthread_mutex_t ivoxel_scoring_mutex[kNumVoxelScoringMutexes];

}  // namespace brix
