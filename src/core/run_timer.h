// Wall-clock timing of the run.
#pragma once

namespace brix {

// A stopwatch over wall-clock seconds: elapsed = accumulated + now - start while running.
struct Stopwatch {
  bool running = false;    //!< the watch is running
  double start = 0;        //!< wall-clock time of the last start [s]
  double accumulated = 0;  //!< seconds accumulated before the last start [s]

  void begin();            //!< starts (or restarts) the watch now, keeping what was accumulated
  void stop();             //!< stops the watch, adding the running time to what was accumulated
  double elapsed() const;  //!< seconds accumulated, plus the running time when running [s]
};

// Wall-clock seconds since the epoch, with sub-microsecond resolution.
double wallclockSeconds();

extern Stopwatch timer;     //!< the run's stopwatch; main starts it first thing
extern double time_beg;     //!< wall-clock time at the start of the run [s]
extern double CPUtime_beg;  //!< processor time at the start of the run [s]
extern double time_end;     //!< wall-clock time at the end of the run [s]
extern double CPUtime_end;  //!< processor time at the end of the run [s]

}  // namespace brix
