// The manual page and the bash completion made from the option table: every option in both, in
// its place, and nothing in the page that the command does not know or that roff would misread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "app/cli/BashCompletion.h"
#include "app/cli/CommandHelp.h"
#include "app/cli/ManPage.h"
#include "app/cli/OptionTable.h"

namespace {

std::string RoffName(std::string_view name) {
  std::string escaped;
  for (const char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return escaped;
}

// What the completion does after `name`: the line below the "case $prev in" pattern that lists it,
// without its indent; empty when no pattern does.
std::string ValueAction(const std::string& script, std::string_view name) {
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || !line.ends_with(')')) continue;
    const std::string names = "|" + line.substr(start, line.size() - 1 - start) + "|";
    if (names.find("|" + std::string(name) + "|") == std::string::npos) continue;
    std::getline(lines, line);
    return line.substr(line.find_first_not_of(' '));
  }
  return "";
}

TEST(CommandDocs, EveryOptionIsInTheManualPageAndTheCompletion) {
  const std::string page = ManPage(), completion = BashCompletion();
  const std::size_t words = completion.rfind("compgen -W '") + 12;
  const std::string offered = " " + completion.substr(words, completion.find('\'', words) - words) + " ";
  for (const CommandOption& option : CommandOptions()) {
    const std::string name(option.name);
    std::string label = ".TP\n\\fB" + RoffName(name) + "\\fR";
    if (option.TakesValue()) label += " \\fI" + RoffName(option.argument) + "\\fR";
    EXPECT_NE(page.find(label + "\n"), std::string::npos) << name;
    EXPECT_NE(page.find("\\fB" + RoffName(name) + "\\fR", page.find(".SH SYNOPSIS")), std::string::npos) << name;

    EXPECT_NE(offered.find(" " + name + " "), std::string::npos) << name;
    const std::string action = ValueAction(completion, name);
    if (!option.TakesValue()) EXPECT_EQ(action, "") << name;
    else if (option.argument == "FILE") EXPECT_EQ(action, "_filedir") << name;
    else if (!option.choices.empty()) {
      std::string words(option.choices);
      std::ranges::replace(words, '|', ' ');
      EXPECT_NE(action.find("compgen -W '" + words + "'"), std::string::npos) << name << action;
    } else EXPECT_NE(action, "") << name;
  }
  for (const OtherUse& use : OtherUses())
    if (!use.arguments.empty()) EXPECT_NE(completion.find(" " + std::string(use.arguments.substr(0, use.arguments.find(' ')))), std::string::npos);
}

// Examples and prose name only options the command takes, so they cannot drift from the table.
TEST(CommandDocs, TheManualPageNamesOnlyOptionsTheCommandKnows) {
  const std::string page = ManPage();
  std::set<std::string> named;
  for (std::size_t at = page.find("\\-\\-"); at != std::string::npos; at = page.find("\\-\\-", at)) {
    std::string name = "--";
    for (at += 4; at < page.size(); ++at) {
      if (page.compare(at, 2, "\\-") == 0) name += '-', ++at;
      else if (std::isalnum(static_cast<unsigned char>(page[at]))) name += page[at];
      else break;
    }
    named.insert(name);
  }
  EXPECT_GT(named.size(), CommandOptions().size());
  for (const std::string& name : named)
    EXPECT_TRUE(FindOption(name) || name == "--help" || name == "--version") << name;
}

// Every line roff reads as a request is one the page means: text that begins with a dot or a quote
// is escaped, and the page uses only the man macros it is written with.
TEST(CommandDocs, TheManualPageUsesOnlyItsOwnRequests) {
  const std::set<std::string> requests = {"\\\"", "TH", "SH", "SS", "SY", "YS", "B", "TP", "PP", "br", "EX", "EE"};
  std::istringstream lines(ManPage());
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
    EXPECT_TRUE(requests.contains(line.substr(1, line.find(' ') - 1))) << line;
  }
}

}  // namespace
