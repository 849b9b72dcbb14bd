#pragma once
// `corvane bounces`: reads one mailbox (a Maildir, an mbox, IMAP or POP3) into the suppression
// store: bounces, complaints and unsubscribe requests traced to Corvane's mail, each decision
// committed before its message is put aside; --dry-run only tells what it would decide.
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/ExitCodes.h"
#include "app/cli/OptionTable.h"

// Runs `args` (starting with "bounces") and returns the exit status: 0 done, 2 a usage, a mailbox
// or a store refused (nothing read), 1 the mailbox or the store failed on the way (every decision
// made before is kept). Decisions (with --dry-run) and the summary go to `out`, failures to `err`.
// A password is asked for on `input` when it is a terminal.
int RunBouncesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, int input);

std::string BouncesUsageText();

// Its options, each once (the manual page and the completion list them too).
std::vector<CommandOption> BouncesOptionRows();
