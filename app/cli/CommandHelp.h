#pragma once
// The usage line, the help and the version of `corvane`, made from the option table (OptionTable.h);
// the manual page (ManPage.h) is laid out from the same pieces.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/OptionTable.h"

// A way to call the program other than `corvane send ...`.
struct OtherUse {
  std::string_view arguments;  // "--help"; empty: the program alone
  std::string_view note;       // "opens the window"; empty: none
};
std::span<const OtherUse> OtherUses();

// One piece of the usage line that is never broken: an option with those beside it or inside its
// bracket, "[--journal FILE [--resume]]", each option as `show` writes it.
struct UsagePiece {
  OptionGroup group;
  std::string text;
};
using OptionShow = std::function<std::string(const CommandOption&)>;
std::vector<UsagePiece> UsagePieces(const OptionShow& show);

// "Usage: corvane send --list FILE ..." with the other ways to call the program, one per line.
std::string UsageText();

// The usage, what the command does, every option by its group with its help, and the exit statuses.
std::string HelpText();

// The help's prose, lines wrapped for it: what the command does, where its output goes, and the
// exit statuses of a plain run and of a campaign.
std::string_view AboutText();
std::string_view OutputText();
std::string_view PlainRunExitText();
std::string_view CampaignRunExitText();

// "corvane 0.1"
std::string VersionText();
