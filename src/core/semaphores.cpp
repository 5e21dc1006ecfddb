/*
 * Creates and destroys the voxel-scoring and plugin mutex pools, with one flag per pool telling
 * whether it is initialised. createPool destroys a ready pool before initialising it again, and
 * destroyPool does nothing for a pool that is not ready, so the init and cleanup calls may come in
 * any order and any number of times.
 */
#include "core/semaphores.h"

#include <pthread.h>

#include "core/thread_locks.h"

namespace brix {

namespace {

// Set-up and stops run on the main thread, so plain flags are enough.
bool voxelPoolReady = false;
bool pluginPoolReady = false;

void destroyPool(pthread_mutex_t* pool, int n, bool& ready) {
  if (!ready) return;
  for (int i = 0; i < n; ++i) pthread_mutex_destroy(&pool[i]);
  ready = false;
}

void createPool(pthread_mutex_t* pool, int n, bool& ready) {
  destroyPool(pool, n, ready);
  for (int i = 0; i < n; ++i) pthread_mutex_init(&pool[i], nullptr);
  ready = true;
}

}  // namespace

void initSemaphores() {
  createPool(ivoxel_scoring_mutex, kNumVoxelScoringMutexes, voxelPoolReady);
}

void initPluginSemaphores() {
  createPool(plugin_mutex, kNumPluginMutexes, pluginPoolReady);
}

bool voxelScoringSemaphoresReady() {
  return voxelPoolReady;
}

bool pluginSemaphoresReady() {
  return pluginPoolReady;
}

void cleanupSemaphores() {
  destroyPool(ivoxel_scoring_mutex, kNumVoxelScoringMutexes, voxelPoolReady);
  destroyPool(plugin_mutex, kNumPluginMutexes, pluginPoolReady);
}

}  // namespace brix
