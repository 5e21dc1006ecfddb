// What the build-time tools write, each tool run as a program: a regular file is written whole (no
// temporary file left beside it); a device is written in place and stays a device (/dev/null takes the
// bytes, status 0); a device that takes no byte (/dev/full) ends the tool non-zero naming the path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_runner.h"

namespace {

namespace fs = std::filesystem;

// The tools that write one file, with the arguments around it ("@" stands for the output path). The tools
// that fill a folder are left out.
struct FileTool {
  const char* name;
  std::vector<std::string> args;
  bool quick;  // runs in well under a second: tried on every kind of output, the others on files and /dev/full
};
const FileTool kFileTools[] = {
    {"brix_pack", {"@", "data/x.txt", "x.txt"}, true},
    {"brix_stopping_power_gen", {"@"}, true},
    {"brix_landau_table", {"@"}, false},
    {"brix_make_hu2materials", {"@"}, true},
    {"brix_make_head_phantom", {"@"}, false},
    {"brix_beamline_tables", {"@"}, true},
    {"brix_vavilov_lut", {"@"}, false},
};

// The program of a built tool, or "" when this tree does not build it.
std::string toolProgram(const std::string& name) {
  const std::string list = BRIX_TEST_TOOL_PROGRAMS;
  const std::string key = name + "=";
  std::size_t at = 0;
  while ((at = list.find(key, at)) != std::string::npos) {
    if (at == 0 || list[at - 1] == '|') {
      const std::size_t end = list.find('|', at);
      return list.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
    }
    ++at;
  }
  return "";
}

bool isCharacterDevice(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

class ToolOutput : public brixtest::ProgramRunTest {
 protected:
  brixtest::RunResult runTool(const FileTool& t, const std::string& out) {
    std::vector<std::string> args;
    for (const std::string& a : t.args) args.push_back(a == "@" ? out : a);
    return runProgram(toolProgram(t.name), args);
  }
  // No temporary file is left in the run's folder.
  void expectNoTemporary(const std::string& tool) {
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << tool << " left " << e.path();
  }
  // Each tool into a device, named by path (a link to the device, or the device itself): /dev/null takes
  // the bytes, /dev/full ends the tool non-zero naming the path; either device stays a device. The slower
  // tools write through the same helper and are tried on /dev/full only, and only when everyTool.
  void intoDevices(const std::string& nullPath, const std::string& fullPath, bool everyTool) {
    for (const FileTool& t : kFileTools) {
      if (toolProgram(t.name).empty()) continue;
      SCOPED_TRACE(std::string(t.name) + " into " + nullPath + " and " + fullPath);
      if (t.quick) {
        const brixtest::RunResult toNull = runTool(t, nullPath);
        EXPECT_EQ(toNull.status, 0) << toNull.out << toNull.err;
      } else if (!everyTool) {
        continue;
      }
      const brixtest::RunResult toFull = runTool(t, fullPath);
      EXPECT_NE(toFull.status, 0) << toFull.out << toFull.err;
      EXPECT_NE(toFull.err.find(fullPath), std::string::npos) << toFull.err;
      EXPECT_NE(toFull.err.find("No space left on device"), std::string::npos) << toFull.err;
      ASSERT_TRUE(isCharacterDevice("/dev/null") && isCharacterDevice("/dev/full")) << "a device was replaced";
      expectNoTemporary(t.name);
    }
  }
};

TEST_F(ToolOutput, RegularFilesAreWrittenWholeAndDevicesInPlace) {
  write("x.txt", "entry\n");
  for (const FileTool& t : kFileTools) {
    if (toolProgram(t.name).empty()) continue;
    SCOPED_TRACE(t.name);
    write("out.bin", "old");
    const brixtest::RunResult r = runTool(t, "out.bin");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_GT(fs::file_size(dir / "out.bin"), 3u);
    expectNoTemporary(t.name);
  }
  // Links to the devices first: a tool that renamed over its output would replace the link, not a device.
  fs::create_symlink("/dev/null", dir / "null");
  fs::create_symlink("/dev/full", dir / "full");
  intoDevices((dir / "null").string(), (dir / "full").string(), true);
  EXPECT_TRUE(fs::is_symlink(dir / "null") && fs::is_symlink(dir / "full"));
  // Then the devices themselves, once the links showed that no tool renames over a device.
  if (!HasFailure()) intoDevices("/dev/null", "/dev/full", false);
}

}  // namespace
