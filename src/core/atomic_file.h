// A file written whole or not at all: the bytes go to a temporary file beside the target, which is
// renamed over the target only once everything was written and flushed. A failed write leaves no
// half-written file behind and keeps an earlier file of that name as it was. An existing symbolic link or
// special file (a device, a pipe) of that name is written in place instead, through the link.
#pragma once

#include <fstream>
#include <string>

namespace brix {

class AtomicFile {
 public:
  //! Opens the temporary file "<path>.tmp<pid>" for binary writing; check ok().
  explicit AtomicFile(std::string path);
  //! Removes the temporary file when commit() did not succeed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return static_cast<bool>(out_); }
  std::ofstream& stream() { return out_; }
  //! Closes the temporary file and renames it to the target: true on success. On failure the temporary
  //! file is removed and error() tells why.
  bool commit();
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string tmp_;
  std::ofstream out_;
  bool committed_ = false;
  bool direct_ = false;  // written in place (a link or special file)
  std::string error_;
};

}  // namespace brix
