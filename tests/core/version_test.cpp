/*
 * Checks the version and banner output and the small helpers declared with it. These helpers cover
 * memory sizes, durations, clocks, byte copies and file presence. The printing functions write to
 * stdout, so each check captures stdout around one call and compares the text. Line widths of 80,
 * the centring of the version text and the line count of the banner box are all asserted.
 */
#include "core/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>

namespace {

TEST(VersionTest, VersionTextAndNumber) {
  const std::string text = brix::getVersion();
  // The expected form is "Version", three dotted numbers, two spaces, a lower-case hex-like tag in
  // parentheses, and a date in yyyy/mm/dd form.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(Version \d+\.\d+\.\d+  \([0-9a-z]+\) - \d{4}/\d{2}/\d{2})")))
      << text;
  EXPECT_EQ(brix::getVersionNumber(), BRIX_VERSION_TEXT);
  char* copy = nullptr;
  // Given a pointer's address, getVersion stores a new copy there and returns that same pointer.
  // The caller releases it with delete[].
  EXPECT_EQ(brix::getVersion(&copy), copy);
  EXPECT_EQ(std::string(copy), text);
  delete[] copy;

  testing::internal::CaptureStdout();
  brix::version();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "brix " + text + "\n");
}

TEST(VersionTest, BuildLineIsEightyCharactersWithTheTextCentred) {
  const std::string line = brix::getBuildLine();
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(line[0], '|');
  EXPECT_EQ(line[79], '|');
  const std::string text = brix::getVersion();
  // The text starts at column 40 minus half its length, so a 40-character text would start at
  // column 20.
  EXPECT_EQ(line.find(text), 40 - text.size() / 2);
}

TEST(VersionTest, BannerAndContributorsBox) {
  testing::internal::CaptureStdout();
  brix::banner(0);
  const std::string plain = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  brix::banner(1);
  const std::string credits = testing::internal::GetCapturedStdout();
  // Every line of the box is 80 characters; credits add three lines.
  std::size_t start = 1, lines = 0;  // the banner begins with an empty line
  while (start < plain.size()) {
    const std::size_t end = plain.find('\n', start);
    // An empty line ends the box, which stops the scan before the trailing newline.
    if (end == start) break;  // the closing empty line
    EXPECT_EQ(end - start, 80u) << plain.substr(start, end - start);
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 16u);
  EXPECT_NE(plain.find(brix::buildLine), std::string::npos);
  // Credits mode adds exactly three lines to the same banner.
  EXPECT_EQ(std::count(credits.begin(), credits.end(), '\n'), std::count(plain.begin(), plain.end(), '\n') + 3);

  testing::internal::CaptureStdout();
  brix::contrib(0);
  // Level 0 prints nothing; level 3 prints the box, whose headings are padded with the spaces
  // checked below.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  brix::contrib(3);
  const std::string box = testing::internal::GetCapturedStdout();
  EXPECT_NE(box.find("|" + std::string(25, ' ') + "Development Team for this release"), std::string::npos);
  EXPECT_NE(box.find("|" + std::string(31, ' ') + "Contributors"), std::string::npos);
}

TEST(VersionTest, MemorySizes) {
  const struct {
    unsigned long bytes;
    const char* text;
  } cases[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.0 KB"},
               {1536, "1.5 KB"},
               {1048576, "1.0 MB"},
               {1536UL << 20, "1.5 GB"},
               {1UL << 40, "1.0 TB"}};
  for (const auto& c : cases) EXPECT_EQ(brix::humanReadableMemorySize(c.bytes), c.text) << c.bytes;
}

TEST(VersionTest, Durations) {
  // 3725.9 s is 1 h 2 min 5.9 s, and the fraction is dropped. At 90000 s, which is 25 h, the
  // output switches to days and hours, with the hour count padded to two places.
  EXPECT_STREQ(sec2hms(3725.9), "01:02:05");
  EXPECT_STREQ(sec2hms(86399), "23:59:59");
  EXPECT_STREQ(sec2hms(90000), "1 days and  1 hours");
}

TEST(VersionTest, ClocksAdvance) {
  const double w = walltime();
  EXPECT_GT(w, 1.6e9);  // after 2020
  EXPECT_GE(cputime(), 0.0);
}

TEST(VersionTest, ByteUtilities) {
  char a[4] = {1, 2, 3, 4}, b[4] = {};
  // Each copy helper returns its own side's pointer advanced by the count: the destination for
  // advdes and the source for advsrc.
  EXPECT_EQ(brix::memcpy_advdes(b, a, 4), static_cast<void*>(b + 4));
  EXPECT_EQ(brix::memcpy_advsrc(b, a, 2), static_cast<const void*>(a + 2));
  testing::internal::CaptureStdout();
  // mem_equal returns 0 for equal bytes and 1 otherwise, so a size of 0 counts as equal. Every
  // call also prints "size n", which is why stdout is captured around these calls.
  EXPECT_EQ(brix::mem_equal(a, b, 4), 0);
  b[3] = 9;
  EXPECT_EQ(brix::mem_equal(a, b, 4), 1);
  EXPECT_EQ(brix::mem_equal(a, b, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "size 4\nsize 4\nsize 0\n");
  EXPECT_FALSE(brix::inputFileIsPresent("/nonexistent/brix.inp"));
  EXPECT_TRUE(brix::inputFileIsPresent(BRIX_TEST_SOURCE_DIR "/README.md"));
}

}  // namespace
