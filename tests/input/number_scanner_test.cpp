#include "input/number_scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace brix {
namespace {

// What the scanner must reproduce: every float a stream extracts from the text, until its first failure.
std::vector<float> streamReads(const std::string& text) {
  std::istringstream in(text);
  std::vector<float> out;
  float v;
  while (in >> v) out.push_back(v);
  return out;
}

std::vector<float> scannerReads(const std::string& text) {
  FloatScanner in(text);
  std::vector<float> out;
  float v;
  while (in.next(v)) out.push_back(v);
  return out;
}

// Same count and bit-identical values (signed zeros and subnormals included).
void expectSameReads(const std::string& text) {
  const std::vector<float> want = streamReads(text), got = scannerReads(text);
  ASSERT_EQ(got.size(), want.size()) << "text '" << text << "'";
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0)
        << "text '" << text << "', number " << i << ": " << got[i] << " vs " << want[i];
}

TEST(FloatScanner, ReadsWhatAStreamReadsOnTheTrickyForms) {
  struct Case {
    std::string text;
    std::vector<float> values;  // what both read
  };
  const Case cases[] = {
      {"1 -2.5\t+3e2\n.5 7.", {1, -2.5f, 300, 0.5f, 7}},
      {" \t\n\v\f\r 4", {4}},                  // every C-locale space skipped
      {"1.5.25", {1.5f, 0.25f}},               // a second point starts the next number
      {"1e5.3", {1e5f, 0.3f}},                 // no point after the exponent
      {"2e3e1", {2000}},                       // no second exponent; "e1" is not a number
      {"0x1p3", {0}},                          // no hexadecimal: 0, then "x" stops
      {"007 -000", {7, -0.0f}},
      {"1e-50 -1e-45", {0, -1e-45f}},          // underflow gives the nearest float
      {"3.4e38 1e39", {3.4e38f}},              // overflow refused
      {"1e", {}},
      {"1e+ 2", {}},
      {". 1", {}},
      {"- 1", {}},
      {"+-1", {}},
      {".e5", {}},
      {"inf", {}},
      {"nan", {}},
      {"", {}},
      {"   ", {}},
      {std::string("1 \0 2", 5), {1}},         // a NUL is not a space
      {"1,5", {1}},
      {std::string(80, '0') + "1.25e1", {12.5f}},  // a token longer than the short buffer
  };
  for (const Case& c : cases) {
    expectSameReads(c.text);
    EXPECT_EQ(scannerReads(c.text), c.values) << "text '" << c.text << "'";
  }
}

TEST(FloatScanner, ReadsWhatAStreamReadsOnRandomTexts) {
  // Texts over the characters that matter to a number, plus a few that end one.
  const std::string alphabet = "0123456789012345678901234567890123456789+-..eE     \t\nx,";
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 40);
  for (int k = 0; k < 20000; ++k) {
    std::string text(length(rng), ' ');
    for (char& c : text) c = alphabet[pick(rng)];
    expectSameReads(text);
    if (HasFatalFailure() || HasFailure()) break;
  }
}

TEST(FloatScanner, ReadsTheShippedScatteringTablesAsAStreamDoes) {
  for (const char* name : {"w1_2GR", "sigma_c_2GR", "w2_2GR", "sigma_t_2GR", "w3_2GR", "b_2GR", "m_2GR"}) {
    std::ifstream file(std::string(BRIX_TEST_SOURCE_DIR) + "/data/mcs/" + name + ".txt");
    ASSERT_TRUE(file) << name;
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(scannerReads(text.str()).size(), 51u * 48u) << name;
    expectSameReads(text.str());
  }
}

TEST(FloatScanner, EveryReadAfterARefusalIsRefused) {
  FloatScanner in("1 x 2");
  float v = 0;
  EXPECT_TRUE(in.next(v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(in.next(v));
  EXPECT_FALSE(in.next(v));  // a stream would not read the 2 either
}

// A 64-bit count reads the forms a count of primaries reads (a double read of the whole text that must give
// a whole number in range), but exactly: the rows marked apart are where a double read differs.
TEST(WholeNumber, ReadsTheFormsOfACountExactly) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t value;
    bool apart;  // a double read differs: beyond 2^53, a value a double rounds to a whole one, or blanks a
                 // stream skips (the callers trim the text)
  };
  const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"12345", true, 12345, false},
      {"1e5", true, 100000, false},
      {"1E3", true, 1000, false},
      {"1e15", true, 1000000000000000ull, false},
      {"1.5e1", true, 15, false},
      {"150e-1", true, 15, false},
      {"0.05e2", true, 5, false},
      {"+7", true, 7, false},
      {"7.", true, 7, false},
      {"7.000", true, 7, false},
      {"007", true, 7, false},
      {"1e+2", true, 100, false},
      {"0", true, 0, false},
      {"0.0e7", true, 0, false},
      {"-0", true, 0, false},
      {"2.5", false, 0, false},
      {"1e-3", false, 0, false},
      {"-1", false, 0, false},
      {"-1e5", false, 0, false},
      {"1e30", false, 0, false},
      {"1e20", false, 0, false},
      {"", false, 0, false},
      {".", false, 0, false},
      {"e5", false, 0, false},
      {"1e", false, 0, false},
      {"1e+", false, 0, false},
      {"1e5x", false, 0, false},
      {"1.2.3", false, 0, false},
      {"0x10", false, 0, false},
      {"inf", false, 0, false},
      {" 5", false, 0, true},
      {"5 ", false, 0, false},
      {"18446744073709551615", true, kMax, true},
      {"1.8446744073709551615e19", true, kMax, true},
      {"18446744073709551614", true, kMax - 1, true},
      {"18446744073709551616", false, 0, true},
      {"184467440737095516150e-1", true, kMax, true},
      {"1.00000000000000000001", false, 0, true},
      {"1e-400", false, 0, true},
      {"1e99999999999999999999", false, 0, false},
      {"0e99999999999999999999", true, 0, false},
  };
  for (const Case& c : cases) {
    std::uint64_t v = 424242;
    EXPECT_EQ(readWholeNumber(c.text, v), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(v, c.ok ? c.value : 424242u) << "'" << c.text << "'";
    if (c.apart) continue;
    // The rule of a count read through a double: the whole text a number, finite, whole and not negative.
    std::istringstream in(c.text);
    double d = 0;
    const bool number = static_cast<bool>(in >> d) && (in.peek(), in.eof());
    const bool whole = number && std::isfinite(d) && d >= 0 && d == std::trunc(d) && d < 1.8e19;
    EXPECT_EQ(whole, c.ok) << "'" << c.text << "' as a double";
    if (whole) EXPECT_EQ(d, static_cast<double>(c.value)) << "'" << c.text << "' as a double";
  }
}

}  // namespace
}  // namespace brix
