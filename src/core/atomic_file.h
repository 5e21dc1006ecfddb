// A file written whole or not at all: the bytes go to a temporary file beside the target, which is
// renamed over the target only once everything was written and flushed. A failed write leaves no
// half-written file behind and keeps an earlier file of that name as it was, with its permissions.
//
// A symbolic link is followed to the file it names (through a chain of links, relative ones read from the
// link's folder), and that file is replaced, so the link stays a link; a dangling link creates the file it
// names. A target that is no regular file (a device such as /dev/null or /dev/full, a pipe) is written
// in place: renaming a file over it would replace the device node itself; a link that leads to one
// (/dev/stdout into a pipe) is written through. A folder is refused.
//
// Depends on nothing but the C and C++ libraries: the build-time tools and the GPU engine use it too.
#pragma once

#include <fstream>
#include <string>

namespace brix {

class AtomicFile {
 public:
  //! Opens the temporary file "<target>.tmp<pid>" (or the special file itself) for binary writing; check
  //! ok(), and error() for why not.
  explicit AtomicFile(std::string path);
  //! Removes the temporary file when commit() did not succeed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return out_.is_open() && static_cast<bool>(out_); }
  std::ofstream& stream() { return out_; }
  //! Closes the temporary file and renames it to the target: true on success. On failure the temporary
  //! file is removed and error() tells why (a full disk or device: "No space left on device").
  bool commit();
  const std::string& error() const { return error_; }
  //! The path as given.
  const std::string& path() const { return path_; }
  //! The file written: the path, or the file its links lead to.
  const std::string& target() const { return target_; }

 private:
  std::string path_;
  std::string target_;
  std::string tmp_;
  std::ofstream out_;
  bool committed_ = false;
  bool direct_ = false;   // written in place (a device or pipe)
  bool created_ = false;  // the temporary file is this object's (removed unless committed)
  std::string error_;
};

//! The file that path names once its symbolic links are followed (relative links read from the link's
//! folder); path itself when it is no link. error tells why when a link cannot be read or the chain loops.
std::string followSymbolicLinks(const std::string& path, std::string& error);

//! Writes bytes whole to path as AtomicFile does: "" on success, else why not (the path is not named).
std::string writeFileWhole(const std::string& path, const std::string& bytes);

}  // namespace brix
