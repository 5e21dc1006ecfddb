/*
 * Builds the refusal for a file that the input names; requireNamedFile turns a non-empty refusal
 * into a red error and a stop with the given status.
 */
#include "input/named_files.h"

#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "input/file_reading.h"

namespace brix {

std::string namedFileRefusal(const std::string& request, const std::string& path, const std::string& remedy) {
  const std::string reason = unreadableFileReason(path);
  if (reason.empty()) return "";
  // An empty path reads "names no file" rather than quoting an empty name.
  const std::string what = path.empty() ? " names no file" : " names " + path + ", which " + reason;
  return request + what + ": " + remedy;
}

void requireNamedFile(const std::string& request, const std::string& path, int status, const std::string& remedy) {
  const std::string refusal = namedFileRefusal(request, path, remedy);
  if (refusal.empty()) return;
  // Flushing standard output first keeps earlier output ahead of the error.
  std::cout.flush();
  std::cerr << redcolor << "Error: " << refusal << "\nNothing has been tracked." << normalcolor << "\n"
            << std::flush;
  endProcess(status, true);
}

}  // namespace brix
