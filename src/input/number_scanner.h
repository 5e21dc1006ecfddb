// Reading whitespace-separated numbers from a text in memory, as `std::istringstream >> float` reads them
// in the "C" locale, without a stream: no allocation per number. For the large number tables of the
// physics data (thousands of numbers per file), where the stream's per-number cost adds up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brix {

//! Reads floats one after the other from a text it does not own (the text must outlive the scanner).
//!
//! Accepts and refuses exactly what stream extraction does: leading whitespace (isspace in the "C"
//! locale) skipped; then an optional sign, digits with at most one decimal point, and an exponent (e or E,
//! optional sign, digits) only after a digit; the characters taken must form a whole number (so ".", "-",
//! "1e" and "1e+" are refused) that is finite as a float (overflow refused; underflow gives the nearest
//! float, zero included). "inf", "nan" and hexadecimal numbers are not numbers ("0x1" reads 0 and stops
//! at the x). Reading stops at the first character that cannot continue the number, which starts the next
//! read.
class FloatScanner {
 public:
  FloatScanner() = default;
  explicit FloatScanner(std::string_view text) : text_(text) {}

  //! The next number into v; false at the end of the text or on anything that is not a number (v is then
  //! unspecified). As with a stream, every read after a false is false too.
  bool next(float& v);

 private:
  bool read(float& v);

  std::string_view text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

//! A 64-bit count or seed written as a number is read as `nprim` reads one (a decimal number, "1e5" and
//! "1.5e1" included) but exactly, without passing through a double: the text (no white space) is an
//! optional sign, digits with at most one decimal point, and an optional exponent (e or E, optional sign,
//! digits); its value must be a whole number from 0 to 2^64 - 1 ("2.5", "1e20" and "-1" are refused, "-0"
//! is 0). false leaves value unchanged.
bool readWholeNumber(std::string_view text, std::uint64_t& value);

}  // namespace brix
