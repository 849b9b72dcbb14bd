// The manual page and the bash completion made from the option tables of send and of the other
// commands: every option in both, in its place, and nothing in the page that no command knows or
// that roff would misread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/BashCompletion.h"
#include "app/cli/CommandHelp.h"
#include "app/cli/CommandTables.h"
#include "app/cli/ManPage.h"
#include "app/cli/OptionTable.h"
#include "platform/TextUtils.h"

namespace {

std::string RoffName(std::string_view name) {
  std::string escaped;
  for (const char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return escaped;
}

// The part of `text` from the first `start` on to the next `end` after it (or to its end).
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t from = text.find(start);
  if (from == std::string::npos) return "";
  const std::size_t to = text.find(end, from + start.size());
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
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

// The words the last "compgen -W" of `script` offers, each with a blank on either side.
std::string Offered(const std::string& script) {
  const std::size_t words = script.rfind("compgen -W '") + 12;
  return " " + script.substr(words, script.find('\'', words) - words) + " ";
}

// Each command with an option table of its own: its options in its part of the manual page, the
// usage there naming each, and the completion's function for it offering them with their values.
TEST(CommandDocs, EveryOptionIsInTheManualPageAndTheCompletion) {
  const std::string page = ManPage(), completion = BashCompletion();
  struct Command {
    std::string name;
    std::vector<CommandOption> options;
    std::string section;  // of the page
    std::string usage;    // the page's usage of the command
  };
  const std::string synopsis = Between(page, ".SH SYNOPSIS", ".SH ");
  const std::string dispatch = Between(completion, "case ${words[1]} in", "esac");  // by the command word
  std::vector<Command> commands = {{"send", {CommandOptions().begin(), CommandOptions().end()},
                                    Between(page, ".SH OPTIONS", ".SH "), synopsis}};
  for (const CommandTable& table : OtherCommandTables()) {
    const std::string section = Between(page, ".SH " + UpperCaseAscii(table.command) + "\n", ".SH ");
    commands.push_back({std::string(table.command), table.options, section, Between(section, ".EX\n", ".EE\n")});
  }
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    ASSERT_NE(command.section, "");
    const std::string function = Between(completion, "_corvane_" + command.name + "()\n{\n", "\n}\n");
    ASSERT_NE(function, "");
    EXPECT_EQ(ValueAction(dispatch, command.name), "_corvane_" + command.name);
    const std::string offered = Offered(function);
    for (const CommandOption& option : command.options) {
      const std::string name(option.name);
      std::string label = ".TP\n\\fB" + RoffName(name) + "\\fR";
      if (option.TakesValue()) label += " \\fI" + RoffName(option.argument) + "\\fR";
      EXPECT_NE(command.section.find(label + "\n"), std::string::npos) << name;
      // The synopsis shows send's options in bold; the others' usage is their --help's, as typed.
      const std::string shown = command.name == "send" ? "\\fB" + RoffName(name) + "\\fR" : RoffName(name);
      EXPECT_NE(command.usage.find(shown), std::string::npos) << name;

      EXPECT_NE(offered.find(" " + name + " "), std::string::npos) << name;
      const std::string action = ValueAction(function, name);
      if (!option.TakesValue()) EXPECT_EQ(action, "") << name;
      else if (option.argument == "FILE") EXPECT_EQ(action, "_filedir") << name;
      else if (option.argument == "DIR") EXPECT_EQ(action, "_filedir -d") << name;
      else if (!option.choices.empty()) {
        std::string words(option.choices);
        std::ranges::replace(words, '|', ' ');
        EXPECT_NE(action.find("compgen -W '" + words + "'"), std::string::npos) << name << action;
      } else EXPECT_NE(action, "") << name;
    }
  }
  EXPECT_EQ(Offered(Between(completion, "_corvane()", "\n}\n")), " send check suppress bounces --help --version ");
  EXPECT_EQ(ValueAction(dispatch, "check"), "_corvane_send");  // check takes send's options
  // suppress takes its action first.
  const std::string suppress = Between(completion, "_corvane_suppress()", "\n}\n");
  EXPECT_NE(suppress.find("compgen -W 'list add remove import export why'"), std::string::npos);
  EXPECT_EQ(ValueAction(Between(suppress, "case ${words[2]} in", "esac"), "import"), "_filedir");  // its operand
  EXPECT_EQ(ValueAction(Between(suppress, "case ${words[2]} in", "esac"), "export"), "_filedir");
}

// Examples and prose name only options a command takes, so they cannot drift from the tables.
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
  std::set<std::string> known = {"--help", "--version"};
  for (const CommandOption& option : CommandOptions()) known.insert(std::string(option.name));
  for (const CommandTable& table : OtherCommandTables())
    for (const CommandOption& option : table.options) known.insert(std::string(option.name));
  EXPECT_GT(named.size(), CommandOptions().size());
  for (const std::string& name : named) EXPECT_TRUE(known.contains(name)) << name;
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
