#pragma once
// `corvane suppress`: the suppression store from the command line. list, add, remove, import,
// export and why, each a short transaction on the store, which a run may use at the same time.
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/ExitCodes.h"
#include "app/cli/OptionTable.h"

// Runs `args` (starting with "suppress") and returns the exit status: 0 done, 2 a usage, an entry,
// a file or a store refused (nothing changed), 1 a store that failed while it was written.
// Results go to `out`, failures and notes to `err`.
int RunSuppressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage lines of `corvane suppress`.
std::string SuppressUsageText();

// The options its actions take, each once (the manual page and the completion list them too).
std::vector<CommandOption> SuppressOptionRows();
