#include "input/file_reading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace brix {
namespace {

struct FileReading : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/brix_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir;
};

TEST_F(FileReading, Slurp) {
  char* buf = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(slurpFile(dir + "/missing", &buf), -1);
  EXPECT_EQ(buf, reinterpret_cast<char*>(0x1));
  EXPECT_EQ(slurpFile(dir, &buf), -1);  // a directory is not a file
  buf = nullptr;
  ASSERT_EQ(slurpFile(file("empty", ""), &buf), 0);
  EXPECT_EQ(buf[0], '\0');
  delete[] buf;
  std::string text = "old";
  EXPECT_EQ(slurpFile(file("nul", std::string("ab\0cd", 5)), text), 0);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(slurpFile(dir + "/missing", text), -1);
  EXPECT_EQ(text, "");
}

TEST_F(FileReading, UnreadableFileReason) {
  EXPECT_EQ(unreadableFileReason(file("ok.txt", "x")), "");
  EXPECT_EQ(unreadableFileReason(file("empty.txt", "")), "");  // empty is readable: its reader judges it
  EXPECT_EQ(unreadableFileReason(dir + "/missing"), "does not exist");
  EXPECT_EQ(unreadableFileReason(""), "does not exist");
  EXPECT_EQ(unreadableFileReason(dir), "is a folder");
  EXPECT_EQ(unreadableFileReason("/dev/null"), "is not a regular file");
  std::filesystem::create_symlink(dir + "/ok.txt", dir + "/link.txt");
  EXPECT_EQ(unreadableFileReason(dir + "/link.txt"), "");
}

// Input read as a stream (the main input, include:) may be a pipe or a device as well as a file; a folder
// is no input. A named pipe is read to its end, whatever its writer sends.
TEST_F(FileReading, StreamsAreFilesPipesAndDevices) {
  EXPECT_EQ(unreadableStreamReason(file("in.inp", "nprim = 1\n")), "");
  EXPECT_EQ(unreadableStreamReason("/dev/null"), "");
  EXPECT_EQ(unreadableStreamReason(dir), "is a folder");
  EXPECT_EQ(unreadableStreamReason(dir + "/missing"), "does not exist");
  std::string bytes = "old";
  ASSERT_EQ(readFileBytes("/dev/null", bytes), 0);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(readFileBytes(dir, bytes), -1);

  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(unreadableStreamReason(fifo), "");
  const std::string text(100000, 'x');  // more than one read of the pipe
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
  const int rc = readFileBytes(fifo, bytes);
  writer.join();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(bytes, text);
}

TEST_F(FileReading, LinesFromFile) {
  const std::string path = file("t.txt", "header\n  # comment\nx 1\n\n#y\nz 2\n");
  std::vector<std::string> lines;
  EXPECT_EQ(getLinesFromFile(path, lines, true, 1, {"#"}), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"x 1", "z 2"}));
  EXPECT_EQ(getLinesFromFile(path, lines, false, 100, {}), 0);
  EXPECT_TRUE(lines.empty());
  lines = {"keep"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(getLinesFromFile(dir + "/none", lines, true, 0, {}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\tError: could not open file: " + dir + "/none\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"keep"}));
}

// A CRLF file gives the lines of its LF twin: no carriage return is left at the end of a line.
TEST_F(FileReading, CrlfLinesReadAsLf) {
  const std::string lf = "header\n  # comment\nx 1\n\n#y\nz 2\n";
  for (const std::string& text : {std::string("header\r\n  # comment\r\nx 1\r\n\r\n#y\r\nz 2\r\n"),
                                   std::string("header\r\n  # comment\r\nx 1\r\n\r\n#y\r\nz 2")}) {
    std::vector<std::string> lines, twin;
    EXPECT_EQ(getLinesFromFile(file("crlf.txt", text), lines, false, 0, {}), 0);
    EXPECT_EQ(getLinesFromFile(file("lf.txt", lf), twin, false, 0, {}), 0);
    if (text.back() != '\n') twin.pop_back();  // no final line end: no last empty line
    EXPECT_EQ(lines, twin);
  }
}

// A file saved with a byte-order mark reads as its twin without one, as lines and as text.
TEST_F(FileReading, AByteOrderMarkIsTheWritersMark) {
  const std::string plain = "# E S\n1 2\n3 4\n";
  std::vector<std::string> lines, twin;
  EXPECT_EQ(getLinesFromFile(file("bom.txt", "\xEF\xBB\xBF" + plain), lines, true, 0, {"#"}), 0);
  EXPECT_EQ(getLinesFromFile(file("plain.txt", plain), twin, true, 0, {"#"}), 0);
  EXPECT_EQ(lines, twin);
  std::string text;
  EXPECT_EQ(slurpFile(dir + "/bom.txt", text), 0);
  EXPECT_EQ(text, plain);
}

// Control bytes: every byte below 32 but tab, line feed, carriage return, form feed and vertical tab, and a
// byte-order mark past the text's start; lines and columns from 1.
TEST(ControlBytes, FoundWhereTheyStand) {
  struct Case {
    std::string text;
    int line, column;
    unsigned char value;
  } cases[] = {
      {"nprim = 100\n", 0, 0, 0},
      {"a\tb = 1\r\nc = 2\r\n", 0, 0, 0},                           // tabs and CRLF are text
      {"x = \xc3\xa9t\xc3\xa9\x7f\n", 0, 0, 0},                        // UTF-8 and DEL are not control bytes
      {std::string("T = 1\0" "00\n", 9), 1, 6, 0},
      {"a = 1\r\nb = 2\r\n\x1b[0m", 3, 1, 0x1b},
      {"a = 1\n\n   \f\n\v\nb = 2\f\v\n", 0, 0, 0},                    // form feed, vertical tab: white space
      {"a = 1\n\n   \f\x0e\n", 3, 5, 0x0e},
      {"\x01", 1, 1, 1},
      {"\xEF\xBB\xBF" "a = 1\n", 0, 0, 0},                          // the writer's mark
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a = 1\n", 1, 1, 0xEF},           // a second one is not
      {"a = 1\nb = \xEF\xBB\xBF" "2\n", 2, 5, 0xEF},
      {"a = 1\n\xEF\xBB\xBF" "b = 2\n", 2, 1, 0xEF},
      {"x = \xEF\xBB\xBE\n", 0, 0, 0},                               // U+FFFE is another character
  };
  for (const Case& c : cases) {
    const ControlByte b = findControlByte(c.text);
    EXPECT_EQ(b.line, c.line) << c.text;
    EXPECT_EQ(b.column, c.column) << c.text;
    EXPECT_EQ(b.value, c.value) << c.text;
    EXPECT_EQ(b.byteOrderMark, c.value == 0xEF) << c.text;
    EXPECT_EQ(controlByteRefusal("deck.inp", c.text).empty(), c.line == 0) << c.text;
  }
  EXPECT_EQ(controlByteRefusal("deck.inp", std::string("T = 1\0" "00\n", 9)).rfind(
                "control byte 0x00 (NUL) in deck.inp at line 1, column 6: ", 0),
            0u);
  EXPECT_EQ(controlByteRefusal("deck.inp", "a = 1\nb = \xEF\xBB\xBF" "2\n")
                .rfind("byte-order mark (U+FEFF, bytes EF BB BF) in deck.inp at line 2, column 5: ", 0),
            0u);
}

}  // namespace
}  // namespace brix
