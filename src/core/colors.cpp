/*
 * Holds the escape sequences and the ten colour pointers that messages print through. It swaps
 * every pointer at once between its sequence and the empty string. The pointers start at the empty
 * string, and applyColorEnvironment sets them from BRIX_ANSI_COLORS after trimming and lowering
 * its value.
 */
#include "core/colors.h"

#include <cctype>
#include <cstdlib>

namespace brix {

const char* const K_normalcolor = "\033[0m";
const char* const K_blackcolor = "\033[0;30m";
const char* const K_redcolor = "\033[0;31m";
const char* const K_greencolor = "\033[0;32m";
const char* const K_yellowcolor = "\033[0;33m";
const char* const K_bluecolor = "\033[0;34m";
const char* const K_magentacolor = "\033[0;35m";
const char* const K_cyancolor = "\033[0;36m";
const char* const K_whitecolor = "\033[0;37m";
const char* const K_orangecolor = "\033[38;5;166m";
const char* const K_null = "";

// Off until a start-up decides otherwise: a message printed before that is plain text, never a null
// pointer handed to a stream.
const char* normalcolor = K_null;
const char* blackcolor = K_null;
const char* redcolor = K_null;
const char* greencolor = K_null;
const char* yellowcolor = K_null;
const char* bluecolor = K_null;
const char* magentacolor = K_null;
const char* cyancolor = K_null;
const char* whitecolor = K_null;
const char* orangecolor = K_null;

void enableOutputColoring() {
  normalcolor = K_normalcolor;
  blackcolor = K_blackcolor;
  redcolor = K_redcolor;
  greencolor = K_greencolor;
  yellowcolor = K_yellowcolor;
  bluecolor = K_bluecolor;
  magentacolor = K_magentacolor;
  cyancolor = K_cyancolor;
  whitecolor = K_whitecolor;
  orangecolor = K_orangecolor;
}

void disableOutputColoring() {
  normalcolor = K_null;
  blackcolor = K_null;
  redcolor = K_null;
  greencolor = K_null;
  yellowcolor = K_null;
  bluecolor = K_null;
  magentacolor = K_null;
  cyancolor = K_null;
  whitecolor = K_null;
  orangecolor = K_null;
}

// Trims with two indices and compares the lowered word: ' TRUE ' gives 'true' and returns true,
// while 'yes', '1' or an all-space value return false.
bool ansiColorsRequested(const std::string& value) {
  std::size_t b = 0;
  std::size_t e = value.size();
  while (b < e && std::isspace(static_cast<unsigned char>(value[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(value[e - 1]))) --e;
  // The casts to unsigned char keep isspace and tolower defined for bytes above 127.
  std::string word;
  for (std::size_t i = b; i < e; ++i)
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(value[i])));
  return word == "t" || word == "true";
}

void applyColorEnvironment() {
  // Colouring goes off first, so a value that no longer asks for colours undoes an earlier
  // enableOutputColoring.
  disableOutputColoring();
  const char* value = std::getenv(kAnsiColorsVariable);
  if (value != nullptr && ansiColorsRequested(value)) enableOutputColoring();
}

}  // namespace brix
