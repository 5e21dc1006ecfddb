#include "core/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brix {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  // An existing symbolic link or special file (a device, a pipe) is written in place, through the link.
  struct stat st;
  direct_ = lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  tmp_ = direct_ ? path_ : path_ + ".tmp" + std::to_string(static_cast<long>(getpid()));
  out_.open(tmp_, std::ios::binary | std::ios::trunc);
  if (!out_) error_ = std::strerror(errno);
}

AtomicFile::~AtomicFile() {
  if (!committed_ && !direct_) {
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
  out_.close();
  if (!written || !out_) {
    error_ = "write error (disk full?)";
    if (!direct_) std::remove(tmp_.c_str());
    return false;
  }
  if (direct_) {
    committed_ = true;
    return true;
  }
  if (std::rename(tmp_.c_str(), path_.c_str()) != 0) {
    error_ = std::strerror(errno);
    std::remove(tmp_.c_str());
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace brix
