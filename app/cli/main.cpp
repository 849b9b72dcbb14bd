// The program start: `corvane send ...` and `corvane --help` run the command, which links no Qt;
// `corvane` alone opens the window, a program of its own beside this one.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/HeadlessCommand.h"
#include "app/cli/WindowLauncher.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (IsHeadlessCommand(args)) {
    // A reader gone from a pipe (`corvane send ... | head`) must not end a run: the lines it would
    // have read are dropped, and the sockets never raise the signal anyway.
    ::signal(SIGPIPE, SIG_IGN);
    return RunHeadlessCommand(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
  }
  StartWindowProgram(argv);
  std::cerr << "corvane: cannot open the window (" << WindowProgramName << ": " << std::strerror(errno)
            << "); 'corvane --help' shows the send command.\n";
  return ExitBadInput;
}
