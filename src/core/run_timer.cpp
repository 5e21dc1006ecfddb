/*
 * Implements the stopwatch over wall-clock seconds and defines the run's timer and its start and
 * end times, all zero at start.
 */
#include "core/run_timer.h"

#include <chrono>

namespace brix {

Stopwatch timer;
double time_beg = 0;
double CPUtime_beg = 0;
double time_end = 0;
double CPUtime_end = 0;

double wallclockSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void Stopwatch::begin() {
  // Calling begin while running moves start to now, so the span since the previous start is never
  // added to accumulated.
  start = wallclockSeconds();
  running = true;
}

void Stopwatch::stop() {
  if (running) accumulated += wallclockSeconds() - start;
  running = false;
}

double Stopwatch::elapsed() const {
  return running ? accumulated + wallclockSeconds() - start : accumulated;
}

}  // namespace brix
