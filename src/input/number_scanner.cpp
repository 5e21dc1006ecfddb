#include "input/number_scanner.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace brix {

namespace {

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// strtof over the whole of a token that holds no NUL; true when it consumed every character and the value
// is finite.
bool convertWhole(const char* token, std::size_t length, float& v) {
  char* end = nullptr;
  v = std::strtof(token, &end);
  return end == token + length && std::isfinite(v);
}

}  // namespace

bool FloatScanner::next(float& v) {
  if (failed_) return false;
  failed_ = !read(v);
  return !failed_;
}

bool FloatScanner::read(float& v) {
  const std::size_t n = text_.size();
  std::size_t p = pos_;
  while (p < n && isCSpace(text_[p])) ++p;
  const std::size_t begin = p;
  if (p < n && (text_[p] == '+' || text_[p] == '-')) ++p;
  bool mantissa = false, point = false, exponent = false;
  for (; p < n; ++p) {
    const char c = text_[p];
    if (isDigitChar(c)) {
      mantissa = true;
    } else if (c == '.' && !point && !exponent) {
      point = true;
    } else if ((c == 'e' || c == 'E') && mantissa && !exponent) {
      exponent = true;
      if (p + 1 < n && (text_[p + 1] == '+' || text_[p + 1] == '-')) ++p;
    } else {
      break;
    }
  }
  pos_ = p;
  const std::size_t length = p - begin;
  if (length == 0) return false;
  // The token holds only sign, digit, point and exponent characters: strtof reads no more of it than the
  // stream took, so converting a NUL-terminated copy gives the stream's value.
  constexpr std::size_t kShortToken = 63;
  if (length <= kShortToken) {
    char buf[kShortToken + 1];
    text_.copy(buf, length, begin);
    buf[length] = '\0';
    return convertWhole(buf, length, v);
  }
  const std::string token(text_.substr(begin, length));
  return convertWhole(token.c_str(), length, v);
}

}  // namespace brix
