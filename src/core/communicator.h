// The communicator of a run and its manager.
//
// The engine is written for runs spread over several processes, with a master that reads the input,
// writes the console and broadcasts what the others need. This build runs one process, which is the
// master: every transfer of a Communicator does nothing (the data already is where it is needed). Callers
// keep their master tests, barriers and broadcasts, so the calling order stays that of a multi-process run.
//
// The manager also settles the worker-thread count (brix::pthreads_max_num) and prints the communication
// and threading report at start-up (CommManager::info).
#pragma once

#include <cstdint>

#include "core/vec3d.h"

namespace brix {

// One communicator: a group of processes with this process's rank in it, and two transfer trays.
struct Communicator {
  int size = 0;        //!< processes in the communicator; 1 for the world communicator
  int neighbour = 0;   //!< neighbouring process (not used by a single process)
  int rank = -1;       //!< this process's rank; 0 in the world communicator
  int reserved[6] = {0, 0, 0, 0, 0, 0};  //!< not used
  char* trayIn = nullptr;                //!< input tray, owned
  char* trayOut = nullptr;               //!< output tray, owned
  std::uint64_t trayInSize = 0;          //!< capacity of the input tray [bytes]
  std::uint64_t trayOutSize = 0;         //!< capacity of the output tray [bytes]

  Communicator() = default;
  Communicator(const Communicator&) = delete;
  Communicator& operator=(const Communicator&) = delete;
  ~Communicator();

  // Transfers; with one process each leaves the data as they are.
  void broadcast(void* buffer, int nbytes, int root);
  void syncSend(void* buffer, int nbytes, int process);
  void syncRecv(void* buffer, int nbytes, int process);
  void allreduce(double* values, int count, const char* operation);
  void masterReduce(double* values, int count, const char* operation);
  void syncBarrier();
  void exchangeData(unsigned long nbytes, i3d direction);
  // The process owning a grid position: the master (the one process owns every position).
  int getPid(i3d position) const;
  // The neighbour in a direction: the neighbour field.
  int getNeighbour(i3d direction) const;
  // A tray of at least n * itemSize bytes: a smaller tray is freed and a new one of exactly that size
  // allocated (old contents lost); a large enough tray is kept. Returns the tray.
  char* setTrayIn(int n, int itemSize);
  char* setTrayOut(int n, int itemSize);
};

inline constexpr int kNumCommunicators = 20;  //!< communicators of the manager; the first is the world

// The processes of the run: one process, number 0, which is the master.
class CommManager {
 public:
  int processors = 1;  //!< number of processes
  int mypid = 0;       //!< number of this process
  int masterpid = 0;   //!< number of the master process
  int reserved = 1;    //!< not read
  Communicator comms[kNumCommunicators];  //!< comms[0] is the world communicator

  CommManager();

  // Back to the start state (one process, master 0, world communicator of size 1, rank 0).
  void initEnv();
  void haltEnv() {}
  // Barrier over a communicator (null: the world); nothing with one process.
  void syncBarrier(Communicator* comm);
  // Pretends n processes: processors and the world size become n.
  void requestVirtualProcessors(int n);
  void testHalo(int, int) {}
  // Settles brix::pthreads_max_num (resolveThreadCount) and, unless the environment verbosity is 0,
  // prints the communication and threading report on standard output.
  void info();
  // True on the master process.
  bool isMaster() const { return mypid == masterpid; }
};

extern CommManager cmanager;            //!< the run's processes
extern Communicator* const worldComm;   //!< the world communicator, cmanager.comms[0]

// The worker-thread count from a requested count and the environment: a positive request stays; a
// request of 0 gives 8; a negative request (no option) takes BRIX_MAX_THREADS, or OMP_NUM_THREADS when
// BRIX_MAX_THREADS is unset, read with atoi, and a result below 1 (also a non-numeric value) gives 8.
// When BRIX_MAX_THREADS is set, OMP_NUM_THREADS is not consulted.
int resolveThreadCount(int requested);

// Sum of the energy-deposit array over all processes (a no-op with one process); with more than one
// process prints the master's check lines.
void collectResults();

}  // namespace brix
