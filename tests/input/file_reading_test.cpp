#include "input/file_reading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace
}  // namespace brix
