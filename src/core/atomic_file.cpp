#include "core/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace brix {

namespace {

// Links followed at most, as the kernel does (a longer chain is a loop).
constexpr int kMaxLinkHops = 40;

}  // namespace

std::string followSymbolicLinks(const std::string& path, std::string& error) {
  std::string p = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // A link that leads to a pipe, a socket or a device is written through as it is: the links of /proc
    // (/dev/stdout -> /proc/self/fd/1 -> "pipe:[N]") read as no path, and only the kernel follows them.
    struct stat end;
    if (stat(p.c_str(), &end) == 0 && !S_ISREG(end.st_mode) && !S_ISDIR(end.st_mode)) return p;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
      error = "the symbolic link " + p + " cannot be read";
      return p;
    }
    std::string next(buf.data(), static_cast<std::size_t>(n));
    if (next.empty() || next.front() != '/') {
      const std::size_t slash = p.rfind('/');
      if (slash != std::string::npos) next = p.substr(0, slash + 1) + next;
    }
    p = next;
  }
  error = "too many levels of symbolic links";
  return p;
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  target_ = followSymbolicLinks(path_, error_);
  if (!error_.empty()) return;
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error_ = "it is a folder";
    return;
  }
  direct_ = exists && !S_ISREG(st.st_mode);
  tmp_ = direct_ ? target_ : target_ + ".tmp" + std::to_string(static_cast<long>(getpid()));
  out_.open(tmp_, std::ios::binary | std::ios::trunc);
  if (!out_) {
    error_ = std::strerror(errno);
    return;
  }
  created_ = !direct_;
  // The replacement keeps the permissions of the file it replaces.
  if (exists && !direct_) chmod(tmp_.c_str(), st.st_mode & 07777);
  errno = 0;  // from here on errno tells why a write failed (the stream keeps no reason of its own)
}

AtomicFile::~AtomicFile() {
  if (!committed_ && created_) {
    if (out_.is_open()) out_.close();
    std::remove(tmp_.c_str());
  }
}

bool AtomicFile::commit() {
  if (!out_.is_open()) {
    if (error_.empty()) error_ = "the file could not be created";
    return false;
  }
  out_.flush();
  const bool written = static_cast<bool>(out_);
  int err = errno;
  out_.close();
  if (err == 0) err = errno;
  if (!written || !out_) {
    error_ = err != 0 ? std::string(std::strerror(err)) : std::string("write error (disk full?)");
    if (created_) std::remove(tmp_.c_str());
    created_ = false;
    return false;
  }
  if (direct_) {
    committed_ = true;
    return true;
  }
  if (std::rename(tmp_.c_str(), target_.c_str()) != 0) {
    error_ = std::strerror(errno);
    std::remove(tmp_.c_str());
    created_ = false;
    return false;
  }
  committed_ = true;
  return true;
}

std::string writeFileWhole(const std::string& path, const std::string& bytes) {
  AtomicFile f(path);
  if (!f.ok()) return f.error().empty() ? std::string("the file could not be created") : f.error();
  f.stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f.commit()) return f.error();
  return "";
}

}  // namespace brix
