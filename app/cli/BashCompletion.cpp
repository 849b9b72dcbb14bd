#include "app/cli/BashCompletion.h"

#include <span>
#include <string_view>
#include <vector>

#include "app/cli/CommandHelp.h"
#include "app/cli/CommandTables.h"
#include "app/cli/OptionTable.h"

namespace {

constexpr std::string_view kStart =
    "# bash completion for corvane -*- shell-script -*-\n"
    "# Made by corvane-docs from the commands' option tables.\n"
    "\n";

constexpr std::string_view kEnd =
    "complete -F _corvane corvane\n"
    "\n"
    "# ex: filetype=sh\n";

// "a|b|c" to "a b c".
std::string Words(std::string_view choices) {
  std::string words(choices);
  for (char& c : words)
    if (c == '|') c = ' ';
  return words;
}

// "--list|--page|..." of the options `wanted` picks; empty when it picks none.
template <typename Wanted>
std::string Alternatives(std::span<const CommandOption> options, Wanted wanted) {
  std::string names;
  for (const CommandOption& option : options)
    if (wanted(option)) (names += names.empty() ? "" : "|") += option.name;
  return names;
}

void AppendCase(std::string& script, const std::string& names, std::string_view action) {
  // A case with no pattern before the bracket would be a bash syntax error, so nothing is written
  // when no option matched.
  if (names.empty()) return;
  script += "        " + names + ")\n";
  script += "            " + std::string(action) + "\n";
  script += "            return\n";
  script += "            ;;\n";
}

// What the value of an option that takes one may be, by the name of its argument.
constexpr struct {
  std::string_view argument;
  std::string_view action;
} kValueKinds[] = {
    {"FILE", "_filedir"},
    {"DIR", "_filedir -d"},
    {"HOST", "_known_hosts_real -- \"$cur\""},
};

bool OfAKind(const CommandOption& option) {
  for (const auto& kind : kValueKinds)
    if (option.argument == kind.argument) return true;
  return false;
}

// After an option that takes a value: what that value may be.
void AppendValues(std::string& script, std::span<const CommandOption> options) {
  script += "    case $prev in\n";
  for (const auto& kind : kValueKinds)
    AppendCase(script, Alternatives(options, [&kind](const CommandOption& o) { return o.argument == kind.argument; }),
               kind.action);
  for (const CommandOption& option : options)
    if (!option.choices.empty())
      AppendCase(script, std::string(option.name),
                 "COMPREPLY=($(compgen -W '" + Words(option.choices) + "' -- \"$cur\"))");
  // Any other value is the caller's own text: nothing to offer.
  AppendCase(script, Alternatives(options, [](const CommandOption& o) {
               return o.TakesValue() && !OfAKind(o) && o.choices.empty();
             }),
             ":");
  script += "    esac\n";
}

// The first word of a use's arguments, and what may follow it when the use lists that ("list|add").
std::string_view CommandWord(const OtherUse& use) { return use.arguments.substr(0, use.arguments.find(' ')); }
std::string_view Actions(const OtherUse& use) {
  const std::size_t start = use.arguments.find(' ');
  if (start == std::string_view::npos) return {};
  const std::string_view next = use.arguments.substr(start + 1, use.arguments.find(' ', start + 1) - start - 1);
  return next.find('|') == std::string_view::npos ? std::string_view() : next;
}

// After one of `fileActions`, its operand: a file name.
void AppendFileOperand(std::string& script, std::string_view fileActions) {
  if (fileActions.empty()) return;
  script += "    if ((cword == 3)) && [[ $cur != -* ]]; then\n";
  script += "        case ${words[2]} in\n";
  script += "            " + std::string(fileActions) + ")\n";
  script += "                _filedir\n";
  script += "                return\n";
  script += "                ;;\n";
  script += "        esac\n";
  script += "    fi\n";
}

// _corvane_<name>: completes the words after the command, the first of them from `actions` when
// there are some.
void AppendCommand(std::string& script, std::string_view name, std::span<const CommandOption> options,
                   std::string_view actions, std::string_view fileActions) {
  script += "_corvane_" + std::string(name) + "()\n{\n";
  if (!actions.empty()) {
    script += "    if ((cword == 2)); then\n";
    script += "        COMPREPLY=($(compgen -W '" + Words(actions) + "' -- \"$cur\"))\n";
    script += "        return\n";
    script += "    fi\n";
  }
  AppendFileOperand(script, fileActions);
  AppendValues(script, options);
  script += "    $split && return\n\n";
  std::string words;
  for (const CommandOption& option : options) (words += words.empty() ? "" : " ") += option.name;
  script += "    COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\"))\n";
  script += "}\n\n";
}

}  // namespace

std::string BashCompletion() {
  std::string script(kStart);
  AppendCommand(script, "send", CommandOptions(), {}, {});
  const std::vector<CommandTable> tables = OtherCommandTables();
  std::string dispatch = "        send|check)\n            _corvane_send\n            ;;\n";
  for (const CommandTable& table : tables) {
    std::string_view actions;
    for (const OtherUse& use : OtherUses())
      if (CommandWord(use) == table.command) actions = Actions(use);
    AppendCommand(script, table.command, table.options, actions, table.fileActions);
    const std::string name(table.command);
    dispatch += "        " + name + ")\n            _corvane_" + name + "\n            ;;\n";
  }

  std::string commands = "send";
  for (const OtherUse& use : OtherUses())
    if (!use.arguments.empty()) (commands += ' ') += CommandWord(use);
  script += "_corvane()\n{\n";
  script += "    local cur prev words cword split\n";
  script += "    _init_completion -s || return\n\n";
  script += "    if ((cword == 1)); then\n";
  script += "        COMPREPLY=($(compgen -W '" + commands + "' -- \"$cur\"))\n";
  script += "        return\n";
  script += "    fi\n";
  script += "    case ${words[1]} in\n" + dispatch + "    esac\n";
  script += "} &&\n    ";
  return script += kEnd;
}
