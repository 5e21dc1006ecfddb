// Runs the built brix program as a user would: in a fresh temporary directory that is also its HOME, with
// a quiet, reproducible environment (no colours, no GPU set-up); standard output and error are captured.
// In a sanitized build the program is sanitized too: its sanitizer options come from the test's own
// environment, and any report it writes fails the test that ran it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace brixtest {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out;  // standard output (and standard error once the console log is running)
  std::string err;  // standard error
};

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The UIDs of the particles a run with lWriteEachUID announced ("tracking now (UID,jpb) U J"), in order. The
// progress marks are written beside the notices, so a notice may follow them on a line.
inline std::vector<long long> announcedUids(const std::string& out) {
  std::vector<long long> uids;
  std::istringstream lines(out);
  std::string line;
  const std::string head = "tracking now (UID,jpb) ";
  while (std::getline(lines, line))
    if (const std::size_t at = line.find(head); at != std::string::npos)
      uids.push_back(std::stoll(line.substr(at + head.size())));
  return uids;
}

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/brix_entry_XXXXXX";
    dir = mkdtemp(tmpl);
    // A quiet, reproducible environment: no colours, no GPU set-up, no plugins, default verbosity.
    env = {{"HOME", dir.string()},
           {"BRIXDIR", BRIX_TEST_BRIXDIR},
           {"BRIX_GPU_AVAILABLE", "0"},
           {"PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"}};
    // PoCL keeps its compiled device programs under $HOME/.cache: a run on the device would compile the
    // device program afresh in every fresh HOME, so the cache stays where the test program's HOME has it.
    if (const char* cache = std::getenv("POCL_CACHE_DIR"))
      env["POCL_CACHE_DIR"] = cache;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
      env["POCL_CACHE_DIR"] = std::string(home) + "/.cache/pocl";
    // A sanitizer report goes to a file of its own: the program's standard error may be the console log's
    // pipe, closed before the leak check at exit, or text a test expects to match exactly.
    const std::string report = "log_path=" + (dir / kSanitizerReport).string();
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* given = std::getenv(name);
      env[name] = given != nullptr && *given != '\0' ? std::string(given) + ":" + report : report;
    }
    // The leak check lists the suppressions it used even when nothing is reported: not a report.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    env["LSAN_OPTIONS"] = std::string(lsan != nullptr && *lsan != '\0' ? std::string(lsan) + ":" : "") +
                          "print_suppressions=0";
  }
  void TearDown() override { fs::remove_all(dir); }

  static constexpr const char* kSanitizerReport = ".sanitizer-report";

  // A run that may set up the GPU engine: the OpenCL runtime's threads carry dynamic thread-local blocks
  // that this toolchain's leak check can fault on, so thread-local storage is not a root there (fewer roots
  // only make the check report more). A run on the CPU keeps every root: its tracking threads keep data in
  // thread-local storage while a stop ends the process.
  std::string leakCheckExtra() const {
    const auto gpu = env.find("BRIX_GPU_AVAILABLE");
    return gpu == env.end() || gpu->second != "0" ? ":use_tls=0" : "";
  }

  // Fails the test with every sanitizer report a run left (one file per process, named with its id).
  void failOnSanitizerReports() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (e.path().filename().string().rfind(kSanitizerReport, 0) != 0) continue;
      ADD_FAILURE() << "sanitizer report of the program (" << e.path().filename().string() << "):\n"
                    << slurp(e.path());
      fs::remove(e.path());
    }
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

  // Runs brix with the arguments in the temporary directory; stdin gets the given text.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return runProgram(BRIX_TEST_PROGRAM, args, input);
  }

  // Runs the given program in the same way.
  RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = "") {
    const fs::path outFile = dir / ".stdout", errFile = dir / ".stderr", inFile = dir / ".stdin";
    std::ofstream(inFile) << input;
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
      envStrings.push_back(k + "=" + v + (k == "LSAN_OPTIONS" ? leakCheckExtra() : ""));
    std::vector<char*> argv, envp;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      const int in = open(inFile.c_str(), O_RDONLY);
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    fs::remove(inFile);
    failOnSanitizerReports();
    return r;
  }

  fs::path dir;
  std::map<std::string, std::string> env;
};

}  // namespace brixtest
