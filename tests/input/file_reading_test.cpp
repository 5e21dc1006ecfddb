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
  char* buf = nullptr;
  ASSERT_EQ(slurpStream("/dev/null", &buf), 0);
  EXPECT_EQ(buf[0], '\0');
  delete[] buf;
  EXPECT_EQ(slurpStream(dir.c_str(), &buf), -1);

  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(unreadableStreamReason(fifo), "");
  const std::string text(100000, 'x');  // more than one read of the pipe
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
  buf = nullptr;
  const int rc = slurpStream(fifo.c_str(), &buf);
  writer.join();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::string(buf), text);
  delete[] buf;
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
