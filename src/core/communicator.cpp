/*
 * Implements the single-process communicator. Every transfer and barrier has an empty body, every
 * grid position maps to the master, and only the transfer trays hold real memory. The manager
 * starts as one master process, can be told to pretend more, and settles the worker-thread count
 * when info runs. collectResults and haltOnError call the world communicator in the order a
 * multi-process run needs. Here their effect reduces to the optional check print and a local stop
 * on a nonzero flag.
 */
#include "core/communicator.h"

#include <cstdlib>
#include <iostream>
#include <numeric>

#include "core/fatal_error.h"
#include "core/phantom_grid.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"

namespace brix {

namespace {

constexpr int kDefaultThreads = 8;  //!< worker threads when nothing else says how many

// Grows a tray only when it is null or too small. n * itemSize is formed in 64 bits from two int
// values, so it cannot overflow, and negative inputs count as 0. For example, n=1000 and
// itemSize=24 need 24000 bytes.
char* growTray(char*& tray, std::uint64_t& capacity, int n, int itemSize) {
  const std::uint64_t need = static_cast<std::uint64_t>(n > 0 ? n : 0) * static_cast<std::uint64_t>(itemSize > 0 ? itemSize : 0);
  if (tray == nullptr || capacity < need) {
    delete[] tray;
    // Allocates at least one byte, so a first call with need 0 still leaves a non-null tray. Its
    // capacity is recorded as 0, and a later need of 0 keeps it.
    tray = new char[need > 0 ? need : 1];
    capacity = need;
  }
  return tray;
}

}  // namespace

Communicator::~Communicator() {
  delete[] trayIn;
  delete[] trayOut;
}

void Communicator::broadcast(void*, int, int) {}
void Communicator::syncSend(void*, int, int) {}
void Communicator::syncRecv(void*, int, int) {}
void Communicator::allreduce(double*, int, const char*) {}
void Communicator::masterReduce(double*, int, const char*) {}
void Communicator::syncBarrier() {}
void Communicator::exchangeData(unsigned long, i3d) {}

int Communicator::getPid(i3d) const {
  return cmanager.masterpid;
}

int Communicator::getNeighbour(i3d) const {
  return neighbour;
}

char* Communicator::setTrayIn(int n, int itemSize) {
  return growTray(trayIn, trayInSize, n, itemSize);
}

char* Communicator::setTrayOut(int n, int itemSize) {
  return growTray(trayOut, trayOutSize, n, itemSize);
}

// initEnv repeats the field initialisers, so calling it later also undoes
// requestVirtualProcessors.
CommManager::CommManager() {
  initEnv();
}

void CommManager::initEnv() {
  processors = 1;
  mypid = 0;
  masterpid = 0;
  reserved = 1;
  comms[0].size = 1;
  comms[0].rank = 0;
}

void CommManager::syncBarrier(Communicator* comm) {
  if (comm != nullptr) comm->syncBarrier();
}

void CommManager::requestVirtualProcessors(int n) {
  processors = n;
  comms[0].size = n;
}

int resolveThreadCount(int requested) {
  if (requested > 0) return requested;
  if (requested == 0) return kDefaultThreads;
  const char* value = std::getenv("BRIX_MAX_THREADS");
  if (value == nullptr) value = std::getenv("OMP_NUM_THREADS");
  if (value == nullptr) return kDefaultThreads;
  const int n = std::atoi(value);
  return n < 1 ? kDefaultThreads : n;
}

void CommManager::info() {
  // The result is stored back, so a second info call sees a positive count and keeps it.
  pthreads_max_num = resolveThreadCount(pthreads_max_num);
  if (Verbose[kVerbosityEnvironment] == 0) return;
  std::cout << "Communication Manager:\n";
  std::cout << "\tsingle node execution";
  if (processors > 1) std::cout << " using virtual processors";
  std::cout << "\n";
  if (isMaster()) {
    std::cout << "\tnumber of available processors: " << processors << "\n";
    std::cout << "\tmypid: " << mypid << "\n";
    std::cout << "\tmasterpid: " << masterpid << "\n";
  }
  std::cout << "\n";
  std::cout << "\tPOSIX-threads execution activated\n";
  std::cout << "\tmax num of concurrent threads: " << pthreads_max_num << "\n";
  std::cout << "\n\n";
  std::cout.flush();
}

void collectResults() {
  // Prints only when more than one process is configured, which requestVirtualProcessors can
  // arrange. The sums printed before and after the reduction can then be compared.
  auto report = [] {
    if (cmanager.processors <= 1) return;
    double sum = 0;
    if (Edep.data != nullptr) sum = std::accumulate(Edep.data, Edep.data + Edep.N, 0.0);
    std::cout << "Master process check: P[" << cmanager.mypid << "] Edep.sum()= " << sum << "\n";
  };
  report();
  cmanager.syncBarrier(nullptr);
  if (Edep.data != nullptr) worldComm->masterReduce(Edep.data, static_cast<int>(Edep.N), "sum");
  report();
  cmanager.syncBarrier(nullptr);
}

// Declared with the other stops (core/fatal_error.h); defined here, beside the communicator it asks, so
// that the stops themselves need nothing but the colours (the plugin kit carries them).
void haltOnError(int flag, int root) {
  // Every process takes the decision of process root (-1: the master); with a single process the
  // broadcast leaves the flag as it is.
  if (root == -1) root = cmanager.masterpid;
  worldComm->broadcast(&flag, static_cast<int>(sizeof(flag)), root);
  if (flag != 0) endProcess(kExitError, false);
}

}  // namespace brix
