#include "input/number_scanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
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

bool readWholeNumber(std::string_view text, std::uint64_t& value) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // The significant digits (integer and fraction part, leading zeros dropped) and the power of ten that
  // scales them: value = digits x 10^scale.
  std::string digits;
  std::int64_t scale = 0;
  bool anyDigit = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (isDigitChar(c)) {
      anyDigit = true;
      if (point) --scale;
      if (c != '0' || !digits.empty()) digits += c;  // a leading zero only moves the point (scale)
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return false;
    ++i;
    const bool down = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (i >= text.size()) return false;
    // Saturated far beyond any count's 20 digits, so that no exponent overflows the sum below.
    std::int64_t exponent = 0;
    for (; i < text.size(); ++i) {
      if (!isDigitChar(text[i])) return false;
      exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1000000000);
    }
    scale += down ? -exponent : exponent;
  }
  if (digits.empty()) {  // zero, whatever its sign or exponent
    value = 0;
    return true;
  }
  if (negative) return false;
  while (digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }
  // digits ends in a non-zero digit: a negative scale leaves a fraction; 2^64 - 1 has 20 digits.
  if (scale < 0 || static_cast<std::int64_t>(digits.size()) + scale > 20) return false;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t v = 0;
  for (char c : digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (kMax - d) / 10) return false;
    v = v * 10 + d;
  }
  for (std::int64_t k = 0; k < scale; ++k) {
    if (v > kMax / 10) return false;
    v *= 10;
  }
  value = v;
  return true;
}

}  // namespace brix
