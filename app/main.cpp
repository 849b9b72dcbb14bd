// The program start: `corvane send ...` and `corvane --help` run without the window (and without
// touching Qt); `corvane` alone opens the window.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/HeadlessCommand.h"

#ifdef CORVANE_WINDOW
#include "app/corvane_u.h"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (IsHeadlessCommand(args)) {
    // A reader gone from a pipe (`corvane send ... | head`) must not end a run: the lines it would
    // have read are dropped, and the sockets never raise the signal anyway.
    ::signal(SIGPIPE, SIG_IGN);
    return RunHeadlessCommand(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
  }
#ifdef CORVANE_WINDOW
  return RunWindow(argc, argv);
#else
  std::cerr << "corvane: this program was built without its window; 'corvane --help' shows the send command.\n";
  return ExitBadInput;
#endif
}
