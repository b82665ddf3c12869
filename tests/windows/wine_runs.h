// Running the Windows build's programs under Wine from the Linux tests (through tests/windows/wine.sh), and
// what the tests read back from them.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace stratova::cli {

// How one program runs under Wine: wine.sh's mode ("run", or "xvfb" for a display of its own), Wine's debug
// channels, DLL overrides added to the defaults ("d3d11=" disables d3d11.dll), and further environment
// assignments ("NAME=value").
struct WineRun {
  std::string mode = "run";
  std::string winedebug = "-all";
  std::string overrides;
  std::vector<std::string> environment;
};

inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs `program` with the arguments; its exit code (-1 when it did not exit). Its standard error goes to
// stderrFile, its standard output next to it (".stdout" added).
inline int runUnderWine(const std::string& program, const std::vector<std::string>& args,
                        const std::string& stderrFile, const WineRun& how = {}) {
  std::ostringstream command;
  command << "WINEDEBUG=" << shellQuoted(how.winedebug)
          << " STRATOVA_WINE_OVERRIDES=" << shellQuoted(how.overrides);
  for (const std::string& assignment : how.environment) {
    const size_t equals = assignment.find('=');
    command << ' ' << assignment.substr(0, equals) << '=' << shellQuoted(assignment.substr(equals + 1));
  }
  command << ' ' << shellQuoted(STRATOVA_WINE_SH) << ' ' << how.mode << ' ' << shellQuoted(program);
  for (const std::string& a : args) command << ' ' << shellQuoted(a);
  command << " > " << shellQuoted(stderrFile + ".stdout") << " 2> " << shellQuoted(stderrFile);
  const int status = std::system(command.str().c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string fileText(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

}  // namespace stratova::cli
