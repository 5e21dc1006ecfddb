// Creation and destruction of the two mutex pools (voxel scoring, plugin semaphores).
#pragma once

namespace brix {

// Initialises the 67 voxel-scoring mutexes. Calling it again destroys and re-creates the pool.
void initSemaphores();

// Initialises the 32 plugin mutexes. Calling it again destroys and re-creates the pool.
void initPluginSemaphores();

// True while the pool is initialised.
bool voxelScoringSemaphoresReady();
bool pluginSemaphoresReady();

// Destroys whichever pools are initialised; a pool that was never initialised, or was destroyed
// already, is left alone, so every stop can call this safely.
void cleanupSemaphores();

}  // namespace brix
