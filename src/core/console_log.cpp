#include "core/console_log.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/fatal_error.h"

namespace brix {

namespace {

pid_t teePid = -1;  // the tee child while it runs

// At the end of the process: flush what is buffered, point descriptors 1 and 2 at /dev/null (so tee sees
// the end of its input and later writes go nowhere instead of failing) and wait for tee to finish the log.
void finishConsoleTee() {
  if (teePid <= 0) return;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) {
    dup2(devnull, 1);
    dup2(devnull, 2);
    close(devnull);
  } else {
    close(1);
    close(2);
  }
  int status = 0;
  while (waitpid(teePid, &status, 0) < 0 && errno == EINTR) {
  }
  teePid = -1;
}

}  // namespace

int startConsoleTee(const std::string& logPath) {
  int pipeFd[2];
  int execCheck[2];  // closed on a successful exec; carries errno when exec fails
  if (pipe(pipeFd) != 0) return kTeeNotStarted;
  if (pipe2(execCheck, O_CLOEXEC) != 0) {
    close(pipeFd[0]);
    close(pipeFd[1]);
    return kTeeNotStarted;
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFd[0]);
    close(pipeFd[1]);
    close(execCheck[0]);
    close(execCheck[1]);
    return kTeeNotStarted;
  }
  if (pid == 0) {
    // Child: standard input from the pipe, then tee with the log path as its one file argument, after "--"
    // so that a path beginning with "-" (an output folder named "-n") is never read as an option.
    close(pipeFd[1]);
    close(execCheck[0]);
    if (dup2(pipeFd[0], 0) < 0) _exit(127);
    close(pipeFd[0]);
    const char* argv[] = {"tee", "--", logPath.c_str(), nullptr};
    execvp("tee", const_cast<char* const*>(argv));
    const int err = errno;
    [[maybe_unused]] const ssize_t n = write(execCheck[1], &err, sizeof err);
    _exit(127);
  }

  close(pipeFd[0]);
  close(execCheck[1]);
  int childErr = 0;
  ssize_t got;
  while ((got = read(execCheck[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  close(execCheck[0]);
  if (got > 0) {  // exec failed: nothing reads the pipe
    close(pipeFd[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return kTeeNotStarted;
  }

  teePid = pid;
  static bool registered = false;
  if (!registered) {
    // Both ends of the process: exit, and the quick exit of a stop from a worker thread. Without the
    // latter the process could end before tee had read the pipe, and the last lines (the stop's own
    // report among them) would be lost to standard output and to the log.
    std::atexit(finishConsoleTee);
    std::at_quick_exit(finishConsoleTee);
    registered = true;
  }
  if (dup2(pipeFd[1], 1) < 0) {
    close(pipeFd[1]);
    return kTeeRedirectFailed;
  }
  close(pipeFd[1]);
  if (dup2(1, 2) < 0) return kTeeRedirectFailed;
  // Line by line, so that the lines of both streams reach the log in the order they were written.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return kTeeStarted;
}

void winTee(const char* path) {
  FILE* log = path != nullptr ? std::fopen(path, "a") : nullptr;
  if (log == nullptr) {
    std::cerr << "Error: cannot open log file: " << (path != nullptr ? path : "") << "\n";
    std::cerr.flush();
    std::exit(kExitError);
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      std::fputc(buf[i], stdout);
      std::fputc(buf[i], log);
      if (buf[i] == '\n') {
        std::fflush(log);
        std::fflush(stdout);
      }
    }
  }
  std::fflush(stdout);
  std::fclose(log);
  std::exit(kExitSuccess);
}

}  // namespace brix
