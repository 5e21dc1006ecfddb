/*
 * Formats the build's version text and prints it as a plain line or inside the 80-column boxed
 * start banner and credits box. Both boxes are assembled from a frame line and an empty bordered
 * line, with text centred or placed at a column. It also provides wall and processor clocks,
 * duration and byte-size formatting, and pointer-advancing copy helpers. getBuildLine and sec2hms
 * write into static buffers, so their results are overwritten by the next call.
 */
#include "core/version.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

#include "brix_build_info.h"
#include "input/string_tools.h"

namespace brix {

namespace {

constexpr int kLineWidth = 80;

// A line of 80 characters: the end character at both ends, the fill between them.
std::string framedLine(char end, char fill) {
  // The line is filled first and then both ends are overwritten, so the border characters sit at
  // indexes 0 and 79.
  std::string line(kLineWidth, fill);
  line.front() = end;
  line.back() = end;
  return line;
}

const std::string kFrame = framedLine('+', '-');
const std::string kEmptyBox = framedLine('|', ' ');

// A box line with the text centred (cut to the box when longer).
std::string boxCentred(const std::string& text) {
  // The text is cut to the 78 inner columns. A 30-character text starts at 1 + (78 - 30) / 2 = 25
  // and ends at index 54.
  const std::size_t n = std::min<std::size_t>(text.size(), kLineWidth - 2);
  std::string line = kEmptyBox;
  line.replace(1 + (kLineWidth - 2 - n) / 2, n, text, 0, n);
  return line;
}

// A box line with the text starting at the given character (1-based, counting the opening '|').
std::string boxAt(const std::string& text, std::size_t column) {
  std::string line = kEmptyBox;
  // Column 5 gives start index 4 and room 80 - 1 - 4 = 75. Longer text is cut so the closing '|'
  // survives.
  const std::size_t start = column - 1;
  const std::size_t room = kLineWidth - 1 - start;
  line.replace(start, std::min(room, text.size()), text.substr(0, room));
  return line;
}

}  // namespace

// Constant-initialised, so it is valid before any dynamic initialisation runs.
char VERSION_STRING[48] = "Version " BRIX_VERSION_TEXT "  (" BRIX_CHANGESET ") - " BRIX_BUILD_DATE;
char buildLine[81] = {};

std::string getVersion() {
  return std::string(VERSION_STRING);
}

char* getVersion(char** out) {
  // The copy includes the terminator; the caller owns the new[] block.
  const std::size_t n = std::strlen(VERSION_STRING);
  *out = new char[n + 1];
  std::memcpy(*out, VERSION_STRING, n + 1);
  return *out;
}

std::string getVersionNumber() {
  const auto tokens = strtokens(std::string(VERSION_STRING), " \t");
  // For "Version 1.2.3 ..." this gives "1.2.3". With fewer than two tokens the result is empty.
  return tokens.size() > 1 ? tokens[1] : std::string();
}

void version() {
  std::cout << "brix " << VERSION_STRING << "\n";
  std::cout.flush();
}

char* getBuildLine() {
  std::memset(buildLine, ' ', kLineWidth);
  buildLine[0] = '|';
  buildLine[kLineWidth - 1] = '|';
  buildLine[kLineWidth] = '\0';
  const int len = static_cast<int>(std::strlen(VERSION_STRING));
  // A 47-character version gives start 40 - 23 = 17 and room 62, so the text fills indexes 17 to
  // 63. The start is raised to 1 when the text is wider than the line.
  int start = kLineWidth / 2 - len / 2;
  if (start < 1) start = 1;
  const int room = kLineWidth - 1 - start;
  const int n = len < room ? len : room;
  std::memcpy(buildLine + start, VERSION_STRING, n);
  // The copy ends at index 78 at most, so this rewrite keeps the right border.
  buildLine[kLineWidth - 1] = '|';
  return buildLine;
}

void banner(int credits) {
  // "brix" in block letters, eight rows.
  static const char* const art[8] = {
      "888               d8b          ",
      "888               Y8P          ",
      "888                            ",
      "88888b.  888d888  888 888  888 ",
      "888 \"88b 888P\"    888 `Y8bd8P' ",
      "888  888 888      888   X88K   ",
      "888 d88P 888      888 .d8\"\"8b. ",
      "88888P\"  888      888 888  888 ",
  };
  std::cout << "\n" << kFrame << "\n" << kEmptyBox << "\n";
  for (const char* row : art) std::cout << boxCentred(row) << "\n";
  std::cout << kEmptyBox << "\n" << kFrame << "\n";
  std::cout << boxCentred("Monte Carlo dose engine for proton and light-ion therapy - see README.md") << "\n";
  std::cout << kFrame << "\n";
  if (credits > 0) {
    std::cout << kEmptyBox << "\n";
    std::cout << boxCentred("Physics data generated from published formulas (ICRU, NIST PSTAR/ASTAR)") << "\n";
    std::cout << kEmptyBox << "\n";
  }
  // getBuildLine rebuilds buildLine on every banner.
  std::cout << getBuildLine() << "\n" << kFrame << "\n\n";
  std::cout.flush();
}

void contrib(int flag) {
  // A flag of 0 prints nothing; any other value prints the box.
  if (flag == 0) return;
  static const char* const contributions[13] = {
      "2026  brix team   program entry, command line and start-up",
      "2026  brix team   input language and global keywords",
      "2026  brix team   file formats: MetaImage, map3d, CT files",
      "2026  brix team   elements, materials and HU calibration",
      "2026  brix team   stopping-power tables (Bethe-Bloch with corrections)",
      "2026  brix team   energy-loss straggling (Landau, Vavilov)",
      "2026  brix team   multiple Coulomb scattering (Highland, Moliere)",
      "2026  brix team   nuclear interactions",
      "2026  brix team   geometry, regions and navigation",
      "2026  brix team   beam model and delivery",
      "2026  brix team   scoring and result output",
      "2026  brix team   radiobiology and optimisation",
      "2026  brix team   plugin host and GPU engine",
  };
  std::cout << "\n" << kFrame << "\n" << kEmptyBox << "\n";
  std::cout << boxAt("Development Team for this release", 27) << "\n";
  std::cout << boxAt("the brix developers", 31) << "\n";
  std::cout << kEmptyBox << "\n" << kFrame << "\n" << kEmptyBox << "\n";
  std::cout << boxAt("Contributors", 33) << "\n" << kEmptyBox << "\n";
  for (const char* c : contributions) std::cout << boxAt(c, 5) << "\n";
  std::cout << kFrame << "\n\n";
  std::cout.flush();
}

std::string humanReadableMemorySize(unsigned long bytes) {
  char buf[64];
  const unsigned long KB = 1024UL;
  if (bytes < KB) {
    std::snprintf(buf, sizeof buf, "%zu B", static_cast<std::size_t>(bytes));
  } else if (bytes < (KB << 10)) {
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else if (bytes < (KB << 20)) {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes >> 10) / 1024.0);
  } else if (bytes < (KB << 30)) {
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes >> 20) / 1024.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f TB", static_cast<double>(bytes >> 30) / 1024.0);
  }
  return buf;
}

bool inputFileIsPresent(std::string path) {
  std::ifstream f(path);
  return f.is_open();
}

void* memcpy_advdes(void* dst, void* src, unsigned long n) {
  // With n of 0 the copy is skipped and the pointer comes back unchanged. The advanced pointer
  // lets successive copies fill or read a buffer in sequence.
  if (n > 0) std::memcpy(dst, src, n);
  return static_cast<char*>(dst) + n;
}

const void* memcpy_advsrc(void* dst, void* src, unsigned long n) {
  if (n > 0) std::memcpy(dst, src, n);
  return static_cast<const char*>(src) + n;
}

int mem_equal(void* a, void* b, unsigned long n) {
  std::cout << "size " << n << "\n";
  const auto* pa = static_cast<const unsigned char*>(a);
  const auto* pb = static_cast<const unsigned char*>(b);
  for (unsigned long i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return 1;
  return 0;
}

}  // namespace brix

double walltime() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // Seconds since the epoch; the difference of two calls gives elapsed time.
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double cputime() {
  // std::clock counts ticks, and dividing by 1e6 gives seconds where CLOCKS_PER_SEC is 1e6, as
  // POSIX requires.
  return static_cast<double>(std::clock()) / 1e6;
}

const char* sec2hms(double seconds) {
  static char buf[60];
  // Fractions are truncated. For example, 3725.9 s prints "01:02:05", and %.2ld pads each field to
  // two digits.
  const long s = static_cast<long>(seconds);
  if (s < 86400) {
    std::snprintf(buf, sizeof buf, "%.2ld:%.2ld:%.2ld", s / 3600, (s % 3600) / 60, (s % 3600) % 60);
  } else {
    // 90000 s gives 1 day and (90000 / 3600) % 24 = 1 hour.
    std::snprintf(buf, sizeof buf, "%ld days and  %ld hours", s / 86400, (s / 3600) % 24);
  }
  return buf;
}
