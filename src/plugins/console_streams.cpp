#include "plugins/console_streams.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/thread_locks.h"
#include "core/worker_threads.h"

namespace brix {

namespace {

bool put(std::streambuf* target, std::streambuf::int_type c) {
  return target->sputc(std::streambuf::traits_type::to_char_type(c)) != std::streambuf::traits_type::eof();
}

enum class Target { kNull, kCout, kCerr, kFile };

Target kindOf(const char* name) {
  if (name == nullptr || name[0] == '\0') return Target::kNull;
  if (std::strncmp(name, "/dev/null", 9) == 0 || std::strncmp(name, "null", 4) == 0) return Target::kNull;
  if (std::strncmp(name, "cout", 4) == 0) return Target::kCout;
  if (std::strncmp(name, "cerr", 4) == 0) return Target::kCerr;
  return Target::kFile;
}

// The files the four targets write to. A file that both sinks name is opened once and shared, so that
// what one sink writes does not overwrite what the other wrote; it is closed when no target holds it.
struct OpenFile {
  std::string name;
  std::ofstream* stream;
  int users;
};
std::vector<OpenFile> openFiles;

void release(std::ofstream* file) {
  for (auto it = openFiles.begin(); it != openFiles.end(); ++it) {
    if (it->stream != file) continue;
    if (--it->users == 0) {
      delete it->stream;
      openFiles.erase(it);
    }
    return;
  }
  delete file;  // not one of ours (never the case): released as before
}

std::ofstream* openShared(const char* name) {
  const std::string key(name, strnlen(name, 2048));
  for (OpenFile& f : openFiles)
    if (f.name == key) {
      ++f.users;
      return f.stream;
    }
  auto* f = new std::ofstream(name, std::ios::out | std::ios::trunc);
  if (!f->is_open()) {
    delete f;
    return nullptr;
  }
  openFiles.push_back({key, f, 1});
  return f;
}

// Sets one target: the file stream slot is released first; a file that cannot be opened leaves the null
// sink there (false).
bool setTarget(const char* name, std::ofstream*& file, std::streambuf*& target) {
  if (file != nullptr) release(file);
  file = nullptr;
  target = devnull.rdbuf();
  switch (kindOf(name)) {
    case Target::kNull:
      return true;
    case Target::kCout:
      target = std::cout.rdbuf();
      return true;
    case Target::kCerr:
      target = std::cerr.rdbuf();
      return true;
    case Target::kFile:
      break;
  }
  std::ofstream* f = openShared(name);
  if (f == nullptr) return false;
  file = f;
  target = f->rdbuf();
  return true;
}

// A target whose file cannot be opened discards; the error sink says so (naming the call and the file).
int cannotOpen(const char* call, const char* name, int code) {
  brixErr << call << ": cannot open '" << name << "' for writing (a missing folder, or no permission); that "
          << "target discards what it is sent\n" << std::flush;
  return code;
}

int redirect(const char* call, teestream& sink, std::ofstream*& file1, std::ofstream*& file2, const char* first,
             const char* second) {
  if (onWorkerThread()) return refuseOnWorkerThread(call);  // the other workers write to the sinks
  if (kindOf(first) != Target::kNull && kindOf(second) != Target::kNull && std::strncmp(first, second, 2048) == 0)
    second = nullptr;  // one file is never opened twice
  sink.flush();
  teebuf& tee = sink.tee();
  std::streambuf* t = nullptr;
  // Each target is the null sink while its old file is released and the new one opened.
  tee.setTargets(devnull.rdbuf(), tee.second());
  if (!setTarget(first, file1, t)) return cannotOpen(call, first, 1);
  tee.setTargets(t, devnull.rdbuf());
  if (!setTarget(second, file2, t)) return cannotOpen(call, second, 3);
  tee.setTargets(tee.first(), t);
  return 0;
}

}  // namespace

std::recursive_mutex& teebuf::writeLock() {
  static std::recursive_mutex lock;
  return lock;
}

teebuf::int_type teebuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
  const std::lock_guard<std::recursive_mutex> hold(writeLock());
  written_.fetch_add(1, std::memory_order_relaxed);
  const bool a = put(first_, c);
  const bool b = put(second_, c);
  return a && b ? c : traits_type::eof();
}

std::streamsize teebuf::xsputn(const char_type* s, std::streamsize n) {
  if (n <= 0) return 0;
  const std::lock_guard<std::recursive_mutex> hold(writeLock());
  written_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
  const std::streamsize a = first_->sputn(s, n);
  const std::streamsize b = second_->sputn(s, n);
  return std::min(a, b);
}

int teebuf::sync() {
  const std::lock_guard<std::recursive_mutex> hold(writeLock());
  const int a = first_->pubsync();
  const int b = second_->pubsync();
  return a != 0 || b != 0 ? -1 : 0;
}

stream_redirector::stream_redirector(std::ostream& stream, std::streambuf* replacement)
    : stream_(stream), saved_(stream.rdbuf(replacement)) {
  stream_.clear();
}

stream_redirector::~stream_redirector() {
  stream_.rdbuf(saved_);
  stream_.clear();
}

std::recursive_mutex& embeddingCallLock() {
  static std::recursive_mutex lock;
  return lock;
}

int refuseOnWorkerThread(const char* call) {
  writeConsoleLines(brixErr, std::string(call) + ": refused (-2): called from a tracking thread of the engine (a "
                                                 "plugin's hook) while a tracking call runs\n");
  return -2;
}

EntryLock::EntryLock(std::recursive_mutex& lock) : lock_(onWorkerThread() ? nullptr : &lock) {
  if (lock_ != nullptr) lock_->lock();
}

EntryLock::~EntryLock() {
  if (lock_ != nullptr) lock_->unlock();
}

ConsoleRouting::ConsoleRouting() {
  if (!lock_.held()) return;
  out_.emplace(std::cout, brixOut.rdbuf());
  err_.emplace(std::cerr, brixErr.rdbuf());
}

ConsoleRouting::~ConsoleRouting() {
  if (!lock_.held()) return;
  brixErr.flush();
  brixOut.flush();
  err_.reset();  // standard error first, as the members' own order would put them back
  out_.reset();
}

}  // namespace brix

brix::nullstream devnull;
brix::teestream brixOut(devnull.rdbuf());
brix::teestream brixErr(devnull.rdbuf());
std::ofstream* brixOut1 = nullptr;
std::ofstream* brixOut2 = nullptr;
std::ofstream* brixErr1 = nullptr;
std::ofstream* brixErr2 = nullptr;

int brixRedirectOutput(const char* first, const char* second) {
  const brix::EntryLock lock(brix::embeddingCallLock());
  return brix::redirect("brixRedirectOutput", brixOut, brixOut1, brixOut2, first, second);
}

int brixRedirectError(const char* first, const char* second) {
  const brix::EntryLock lock(brix::embeddingCallLock());
  return brix::redirect("brixRedirectError", brixErr, brixErr1, brixErr2, first, second);
}
