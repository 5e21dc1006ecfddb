// Worker-thread count and the locks shared by worker threads.
//
// The three single mutexes start initialised (static initialiser); the tracking code may re-initialise
// them around each tracking call. The two pools are initialised by the set-up (initSemaphores,
// initPluginSemaphores) and destroyed by cleanupSemaphores at every orderly stop.
#pragma once

#include <pthread.h>

#include <ostream>
#include <string>

namespace brix {

inline constexpr int kNumVoxelScoringMutexes = 67;  //!< size of the voxel-scoring lock pool
inline constexpr int kNumPluginMutexes = 32;        //!< plugin semaphores 0 to 31

extern int pthreads_max_num;  //!< worker threads per task; 0 at start, -1 while the options are read

extern pthread_mutex_t cout_mutex;                       //!< console output and shared counters
extern pthread_mutex_t scoring_mutex;                    //!< scorer bookkeeping outside the voxel pool
extern pthread_mutex_t secondaryList_mutex;              //!< the particle UID counter lastRayUID
extern pthread_mutex_t plugin_mutex[kNumPluginMutexes];  //!< semaphores offered to plugins
extern pthread_mutex_t ivoxel_scoring_mutex[kNumVoxelScoringMutexes];  //!< chosen by an index modulo 67

//! True while the console's last line holds progress marks not yet ended (the tracking progress meter sets
//! it); guarded by cout_mutex.
extern bool consoleLineOpen;
//! Writes lines (text ending in a line end) to os in one write under cout_mutex, starting on a line of its
//! own when progress marks left the console's line open, and flushes: the messages of worker threads
//! never run into each other or into the progress marks.
void writeConsoleLines(std::ostream& os, const std::string& lines);

}  // namespace brix
