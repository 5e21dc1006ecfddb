// Thread-performance scan: on a new machine the best number of worker threads is found by measurement.
// The benchmark case is set up, the same batch is tracked with a growing number of threads, the rate of
// each count is reported, the fastest is suggested, the user confirms or overrides it, and the choice is
// stored as BRIX_MAX_THREADS in the settings file, from which later runs take their thread count.
#pragma once

#include <functional>
#include <iosfwd>
#include <vector>

namespace brix {

//! One measured thread count.
struct ThreadTrial {
  int threads;  //!< worker threads
  float rate;   //!< primaries per second
};

//! The candidate counts in order: 1..8, 10..16 by 2, 20..32 by 4, 40..64 by 8, 80, 96.
const std::vector<int>& threadScanCandidates();
//! Measures candidates in order with rateOf until three trials in a row bring no improvement, the
//! candidates run out, or rateOf answers a negative rate (the count cannot be tried: it is not recorded and
//! the scan ends there).
std::vector<ThreadTrial> scanThreadCounts(const std::function<float(int threads)>& rateOf);
//! The count of the first trial with the highest rate.
int suggestedThreadCount(const std::vector<ThreadTrial>& trials);
//! The report table and the suggestion on standard output.
void printThreadScanReport(const std::vector<ThreadTrial>& trials, int suggested);
//! Prompts "Num threads [suggested] ? " until the answer is empty (the suggestion), or a number of at
//! least 1; end of input counts as empty. "Please enter a number" answers what is not a number.
int askThreadCount(std::istream& in, int suggested);

//! Prepares a complete benchmark run with n primaries per beam: set-up, one central beam per field,
//! delivery plan in batches of 40000000 primaries, the scene dump, the geometry check (a failure is an
//! error stop) and the tracking flags line.
void testingSetup(float nprimPerBeam);
//! The scan on the primaries of brix::primaryList: measures, reports, asks, stores BRIX_MAX_THREADS. A count
//! whose threads do not fit the memory the process can still take (its address-space limit included) ends
//! the scan with a note; when not even one thread fits, the run stops with status 1 and a message.
void pthreadMeter();
//! Floating-point multiplication throughput: factor * 1000 * 10000 passes of 80 multiplications.
void getFlops(double factor, double* rate, double* operations, double* checksum);

}  // namespace brix
