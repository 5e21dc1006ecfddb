// Console progress of a long loop: up to 80 "#" marks under an 80-character ruler.
//
// The owner sizes the bar to its number of steps, starts it, reports each finished step with update()
// and stops it. Every one of the 80 columns of the ruler belongs to one step; steps finished in order fill
// the bar from left to right. update() may be called from several worker threads at once: a lock keeps
// each mark printed once and the stream written by one thread at a time.
#pragma once

#include <mutex>
#include <ostream>
#include <vector>

namespace brix {

class ProgressBar {
 public:
  // The 80-character ruler printed by start(): a bar at both ends, the digit k in column 8k.
  static constexpr const char* kRuler =
      "|------1-------2-------3-------4-------5-------6-------7-------8-------9-------|";

  int barWidth = 80;        //!< marks of a full bar
  std::vector<char> marks;  //!< per step: '#' while its mark is still to be printed, 0 otherwise

  explicit ProgressBar(int n = 0);

  // The bar gets n steps (negative counts as 0); existing entries keep their values, new ones are 0.
  void resize(int n);
  // Clears every step and places the 80 marks; prints nothing. A bar without steps gets no marks.
  void reset();
  // As reset, then the ruler and a newline to out, flushed.
  void start(std::ostream& out);
  // Step i is done: prints its mark, if it holds one, and clears it. An index out of range is reported
  // on standard error in red and changes nothing. Safe to call from several threads at once.
  void update(int i, std::ostream& out);
  // A newline to out, flushed.
  void stop(std::ostream& out);

 private:
  std::mutex lock_;  // guards marks and the stream during update
};

extern ProgressBar progressBar;  //!< the bar of the engine's long loops

}  // namespace brix
