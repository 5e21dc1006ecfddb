// The console streams of the embedding interface. A program that drives the engine in-process does not
// want the engine's messages on its own console unasked: the engine keeps an output sink (brixOut) and an
// error sink (brixErr), each fanning every character out to two targets (the null sink, the process's
// standard output or error, or a file). Both start silent. The routed calls of the embedding interface
// swap the buffers of std::cout and std::cerr for the sinks' during the call (ConsoleRouting) and put the
// previous buffers back on every way out.
//
// Safety: a target whose file cannot be opened is the null sink, never a released buffer. A file that both
// sinks name is opened once and shared by their targets (two streams on one file would overwrite each
// other); it is closed when the last target holding it is redirected.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>

namespace brix {

//! Accepts every character and drops it.
class nullbuf : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

//! Writes every character to two target buffers at once; holds nothing back. Tracking threads write into
//! the sinks at once (a plugin's hooks printing, the engine's warnings), and a file target's buffer takes one
//! writer at a time: every write and flush of every tee is taken under one lock (recursive: a tee may write
//! into another), so that each piece a stream hands over (a string, a number) lands whole.
class teebuf : public std::streambuf {
 public:
  teebuf(std::streambuf* first, std::streambuf* second) : first_(first), second_(second) {}
  void setTargets(std::streambuf* first, std::streambuf* second) {
    const std::lock_guard<std::recursive_mutex> hold(writeLock());
    first_ = first;
    second_ = second;
  }
  std::streambuf* first() const { return first_; }
  std::streambuf* second() const { return second_; }
  //! Characters written so far (whatever the targets did with them): a call sees whether it said anything.
  std::uint64_t written() const { return written_.load(std::memory_order_relaxed); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char_type* s, std::streamsize n) override;
  int sync() override;

 private:
  static std::recursive_mutex& writeLock();

  std::streambuf* first_;
  std::streambuf* second_;
  std::atomic<std::uint64_t> written_{0};  //!< counted from every thread that writes (tracking workers too)
};

class nullstream : public std::ostream {
 public:
  nullstream() : std::ostream(&buf_) {}

 private:
  nullbuf buf_;
};

class teestream : public std::ostream {
 public:
  explicit teestream(std::streambuf* target) : std::ostream(nullptr), buf_(target, target) { rdbuf(&buf_); }
  teebuf& tee() { return buf_; }

 private:
  teebuf buf_;
};

//! Saves a stream's buffer and installs another; the destructor puts the saved one back and clears the
//! stream's error state.
class stream_redirector {
 public:
  stream_redirector(std::ostream& stream, std::streambuf* replacement);
  ~stream_redirector();
  stream_redirector(const stream_redirector&) = delete;
  stream_redirector& operator=(const stream_redirector&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* saved_;
};

//! The lock that every entry of the embedding interface holds for its whole call, so that calls from
//! several host threads run one after the other (the engine's state and the process's standard streams are
//! shared). Recursive: entries call one another (a tracking call closes the set-up). No worker thread of
//! the engine takes it.
std::recursive_mutex& embeddingCallLock();

//! Holds the entry lock for its lifetime, except on a worker thread of the engine (a plugin's step hook
//! calling the interface), which never waits for it: the thread that holds it during a tracking call waits
//! for those workers, so waiting there would hang the host. Such a call is not held (held() is false): the
//! counts answer as they stand (the tracking call changes none of them), the other entries refuse.
class EntryLock {
 public:
  explicit EntryLock(std::recursive_mutex& lock);
  ~EntryLock();
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;
  bool held() const { return lock_ != nullptr; }

 private:
  std::recursive_mutex* lock_;
};

//! The refusal (-2, named in the error sink) of an entry that changes or prints something, called from a
//! worker thread of the engine: the tracking call that started the thread holds the engine.
int refuseOnWorkerThread(const char* call);

//! Routes std::cout into brixOut and std::cerr into brixErr for the lifetime of the object (standard
//! error is restored first). It holds the entry lock from before the streams are swapped until after they
//! are put back; on a worker thread of the engine, which does not hold it, the streams stay as they are.
class ConsoleRouting {
 public:
  ConsoleRouting();
  //! Flushes both sinks before the streams are put back: a file target then holds everything the call
  //! wrote, even when the host process ends without another redirect call (which would release it).
  ~ConsoleRouting();
  ConsoleRouting(const ConsoleRouting&) = delete;
  ConsoleRouting& operator=(const ConsoleRouting&) = delete;
  bool held() const { return lock_.held(); }

 private:
  EntryLock lock_{embeddingCallLock()};
  std::optional<stream_redirector> out_;
  std::optional<stream_redirector> err_;
};

}  // namespace brix

extern "C" {
extern brix::nullstream devnull;   //!< the null sink
extern brix::teestream brixOut;    //!< the engine's output sink
extern brix::teestream brixErr;    //!< the engine's error sink
extern std::ofstream* brixOut1;    //!< the file behind the first target of brixOut, or null
extern std::ofstream* brixOut2;
extern std::ofstream* brixErr1;
extern std::ofstream* brixErr2;
}

// brixRedirectOutput / brixRedirectError, which choose the sinks' targets, are declared with the rest of
// the interface in the installed C header.
#include "brix_embedding.h"
