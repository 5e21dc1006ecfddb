/*
 * start() resets the marks and prints the ruler, update() prints each finished step's pending mark
 * once under the lock, and stop() ends the line.
 */
#include "core/progress_bar.h"

#include <algorithm>
#include <iostream>

#include "core/colors.h"

namespace brix {

ProgressBar::ProgressBar(int n) {
  resize(n);
}

void ProgressBar::resize(int n) {
  marks.resize(n > 0 ? static_cast<std::size_t>(n) : 0, 0);
}

void ProgressBar::reset() {
  std::fill(marks.begin(), marks.end(), 0);
  const std::size_t n = marks.size();
  if (n == 0 || barWidth <= 0) return;
  // Column k of the ruler belongs to step trunc(n / barWidth * k); 80 columns whatever barWidth holds.
  for (int k = 0; k < 80; ++k) {
    // With n=160, m = 2k marks steps 0, 2, ..., 158; with n=40, columns 2j and 2j+1 share step j,
    // so only 40 marks print.
    const std::size_t m = static_cast<std::size_t>(static_cast<double>(n) / barWidth * k);
    // A barWidth under 80 pushes late columns past the last step; those get no mark.
    if (m < n) marks[m] = '#';
  }
}

void ProgressBar::start(std::ostream& out) {
  reset();
  out << kRuler << "\n";
  out.flush();
}

void ProgressBar::update(int i, std::ostream& out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (i < 0 || static_cast<std::size_t>(i) >= marks.size()) {
    std::cerr << redcolor << "progress bar error: update called for index " << i
              << " and size of elements is " << marks.size() << "\n"
              << normalcolor;
    return;
  }
  const char mark = marks[i];
  if (mark == 0) return;
  marks[i] = 0;
  out << mark;
  out.flush();
}

void ProgressBar::stop(std::ostream& out) {
  out << "\n";
  out.flush();
}

}  // namespace brix
