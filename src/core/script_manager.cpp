/*
 * Finds user scripts, picks an interpreter from the file ending, and runs each as a child process
 * started with posix_spawnp, waiting for it to end. ScriptManager keeps scripts queued per phase:
 * runScripts walks that list in order, while run pushes one immediate script, runs it and pops it
 * again. Every launch goes through runScriptProcess and runProcess, which return the raw wait
 * status, and runAndReport turns that status into the printed OK or KO line.
 */
#include "core/script_manager.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <iostream>

#include "core/colors.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "input/file_reading.h"
#include "input/string_tools.h"

// The process environment, handed unchanged to each child through posix_spawnp.
extern char** environ;

namespace brix {

Script::Script(std::string path_, int phase_, std::string interpreter_)
    : path(std::move(path_)), phase(phase_), interpreter(std::move(interpreter_)) {
  if (!interpreter.empty()) return;
  // ".tcsh" is tested before ".csh" because "run.tcsh" also ends in ".csh" and would get csh.
  if (isEndingWith(path, ".py"))
    interpreter = "python";
  else if (isEndingWith(path, ".sh"))
    interpreter = "sh";
  else if (isEndingWith(path, ".tcsh"))
    interpreter = "tcsh";
  else if (isEndingWith(path, ".csh"))
    interpreter = "csh";
}

std::string Script::commandText(const std::string& args) const {
  return interpreter + " " + path + " " + args;
}

std::string scriptPhaseName(int phase) {
  switch (phase) {
    case kScriptPreRun: return "pre-run";
    case kScriptPostRun: return "post-run";
    case kScriptPreStep: return "pre-step";
    case kScriptPostStep: return "post-step";
    default: return "";
  }
}

int runProcess(const std::vector<std::string>& args) {
  // An empty program name is reported like a program that cannot be started: 127 << 8 = 32512, the
  // wait status of exit code 127.
  if (args.empty() || args[0].empty()) return 127 << 8;
  // Flushing first puts the engine's buffered output ahead of anything the child writes to the
  // same streams.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // posix_spawnp takes non-const char* arguments, so the strings are copied and argv points into
  // the copies, ending in the null pointer the call needs.
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawnp(&pid, argStrings[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 127 << 8;
  int status = 0;
  // A wait interrupted by a signal is retried; any other wait failure is reported as exit code
  // 127.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127 << 8;
  }
  // The raw status is returned, so a child ended by a signal also gives a nonzero value that
  // callers testing status != 0 count as failure.
  return status;
}

int runScriptProcess(const Script& script, const std::string& args) {
  // A relative path beginning with "-" would be read by the interpreter as one of its options: it is
  // handed over as "./-name", the same file.
  const std::string path = script.path.rfind('-', 0) == 0 ? "./" + script.path : script.path;
  std::vector<std::string> argv = {script.interpreter, path};
  // args goes over as one argument, blanks included: "a b" reaches the script as a single
  // argument, although commandText shows it after a blank.
  if (!args.empty()) argv.push_back(args);
  return runProcess(argv);
}

std::string ScriptManager::locateScript(const std::string& path) const {
  // The path as given is tried before any search-path directory.
  std::vector<std::string> places = {path};
  for (const auto& dir : searchPath) places.push_back(joinPath(dir, path));
  // First pass: the first place holding a readable regular file wins.
  for (const std::string& p : places)
    if (unreadableFileReason(p).empty()) return p;
  // Second pass: with nothing readable, the first place where something exists is returned so that
  // addScript's check refuses that thing; for example a folder named run.sh in the current
  // directory beats a missing /d/run.sh.
  for (const std::string& p : places)
    if (unreadableFileReason(p) != "does not exist") return p;
  return path;
}

int ScriptManager::addScript(std::string path, int phase, std::string interpreter) {
  Script script(path, phase, interpreter);
  // This is decided from the name alone, before any file is searched.
  if (script.interpreter.empty()) return kScriptNoInterpreter;
  script.path = locateScript(path);
  // A folder of the script's name would be handed to the interpreter, which may run nothing and succeed.
  if (!unreadableFileReason(script.path).empty()) return kScriptNotFound;
  scripts.push_back(script);
  return 0;
}

namespace {

// Runs one script and prints its OK or KO line; returns its wait status.
int runAndReport(const Script& script, const std::string& args) {
  const int status = runScriptProcess(script, args);
  // The status is printed raw, so exit code 2 shows as 512.
  if (status != 0) {
    std::cerr << redcolor << "\tKO: the script returned with error: " << status << normalcolor << "\n";
    std::cerr.flush();
  } else {
    std::cout << greencolor << "\tOK" << normalcolor << "\n";
    std::cout.flush();
  }
  return status;
}

}  // namespace

int ScriptManager::runScripts(int phase, std::string args) {
  bool any = false;
  // Checked first so a phase with no scripts prints nothing, not even the separator lines.
  for (const auto& s : scripts) any = any || s.phase == phase;
  if (!any) return 0;
  std::cout << "\n";
  hline("--o--", std::cout);
  for (const auto& s : scripts) {
    if (s.phase != phase) continue;
    std::cout << magentacolor << "Executing " << scriptPhaseName(phase) << " script:\n\t" << s.commandText(args)
              << normalcolor << "\n";
    // The first failure returns at once: later scripts of the phase do not run and the closing
    // separator is not printed.
    if (runAndReport(s, args) != 0) return -1;
  }
  hline("--o--", std::cout);
  return 0;
}

int ScriptManager::run(std::string path, std::string args) {
  // addScript pushes nothing when it fails, so this early return leaves scripts unchanged.
  const int code = addScript(path, kScriptImmediate, "");
  if (code != 0) {
    std::cerr << redcolor << "Could not find or load script: " << path << normalcolor << "\n";
    std::cerr.flush();
    return code;
  }
  // Copied because the entry is removed from scripts once it has run.
  const Script script = scripts.back();
  std::cout << magentacolor << "Executing script:\n\t" << script.commandText(args) << normalcolor << "\n";
  const int status = runAndReport(script, args);
  // Popping restores the list to what it was before the call.
  scripts.pop_back();
  return status != 0 ? -1 : 0;
}

}  // namespace brix
