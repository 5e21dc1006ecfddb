// User scripts: programs of the user's own that the engine runs after the run ("postRunScript" in the
// input, the "postdelivery_script:" directive) or at once while the delivery sequence is worked through
// ("run_script:"). Each script is started as a child process of its interpreter with its arguments passed
// one by one, never through a command interpreter, and the engine waits for it.
#pragma once

#include <string>
#include <vector>

namespace brix {

inline constexpr int kScriptPreRun = 0;     //!< phase: before the run (named, not used)
inline constexpr int kScriptPostRun = 1;    //!< phase: after the run
inline constexpr int kScriptPreStep = 2;    //!< phase: before a step (named, not used)
inline constexpr int kScriptPostStep = 3;   //!< phase: after a step (named, not used)
inline constexpr int kScriptImmediate = 4;  //!< phase of a script run at once by ScriptManager::run

inline constexpr int kScriptNoInterpreter = -10;  //!< no interpreter for the script's file ending
inline constexpr int kScriptNotFound = -11;       //!< script file found nowhere

struct Script {
  std::string path;         //!< the script file where it was found
  int phase = 0;            //!< when it runs (kScript... phases)
  std::string interpreter;  //!< program that runs the script

  //! An empty interpreter is chosen from the path's ending (case-sensitive): ".py" python, ".sh" sh,
  //! ".csh" csh, ".tcsh" tcsh; any other ending leaves it empty.
  Script(std::string path, int phase, std::string interpreter);

  //! interpreter + " " + path + " " + args (ends in a blank when args is empty); for display only.
  std::string commandText(const std::string& args) const;
};

//! Name of a phase ("pre-run", "post-run", "pre-step", "post-step"; "" outside 0 to 3).
std::string scriptPhaseName(int phase);

//! Starts the program argv[0] (found through PATH when it holds no '/') with the arguments argv[1...],
//! without a command interpreter, and waits for it. Returns the wait status: 0 for exit code 0, the exit
//! code times 256 for another normal exit; a program that cannot be started counts as exit code 127.
int runProcess(const std::vector<std::string>& argv);

//! Runs the script's interpreter with the script path (and args when not empty) as its arguments,
//! without a command interpreter, and waits for it. Returns the wait status: 0 for exit code 0, the exit
//! code times 256 for another normal exit; an interpreter that cannot be started counts as exit code 127.
int runScriptProcess(const Script& script, const std::string& args);

class ScriptManager {
 public:
  std::vector<Script> scripts;  //!< scripts to run later, in the order added

  //! Where the script named `path` is: the path as given when it names a readable regular file, else the
  //! first directory of the search path (in order) holding one of that name. When none does, the first of
  //! those places where something of that name stands (a folder, a device), so that its refusal can say
  //! what it is; else the path as given.
  std::string locateScript(const std::string& path) const;

  //! Adds a script: 0 added; kScriptNoInterpreter; kScriptNotFound (found nowhere as a readable regular
  //! file, locateScript). Prints nothing.
  int addScript(std::string path, int phase, std::string interpreter);

  //! Runs every script of the phase in the order added: 0 when all succeeded or none has the phase; -1 at
  //! the first failure (the later scripts do not run).
  int runScripts(int phase, std::string args);

  //! Finds and runs one script at once, leaving the list as it was: 0 success; -1 the script failed;
  //! kScriptNoInterpreter or kScriptNotFound as addScript.
  int run(std::string path, std::string args);
};

extern ScriptManager scriptManager;  //!< the program's user scripts, empty at start

}  // namespace brix
