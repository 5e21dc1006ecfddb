// The list of beam sources and the thinning of the beam list by pencil-beam line.
//
// No run path adds a source or thins the beams: the primaries come from the pencil beams (or a plugin
// source). Both stand ready for a source model and a plan reduction.
#pragma once

#include <vector>

namespace brix {

class Source;  //!< a beam source, known here only by pointer

//! A list of sources; the manager does not own them.
class SourceManager {
 public:
  void reset() { sources_.clear(); }
  void add(Source* s) { sources_.push_back(s); }
  //! The source at index i; null when i is negative or not below numSources().
  Source* getSource(int i) const;
  int numSources() const { return static_cast<int>(sources_.size()); }
  //! "List of sources:", then one line "%2d: source ???" per source (from 1), on standard output.
  void info() const;

 private:
  std::vector<Source*> sources_;
};

extern SourceManager sourceManager;  //!< the program's one source list (stays empty)

//! Thins brix::penbeams along each pencil-beam line: the beams sharing a pbline value form a line, in
//! list order; a line keeps its first beam and then every beam at least ds [cm] (in the field plane) from
//! the last beam it kept. ds <= 0 keeps every beam. Prints the number of lines and the old and new beam
//! counts; with one beam or none it does nothing.
void filterPBline(double ds);

}  // namespace brix
