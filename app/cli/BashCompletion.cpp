/*
 * Builds the bash completion script as one string from the option table, so the names and values
 * offered follow that table. The text runs from a fixed head that opens the shell function,
 * through the command words and a case on the previous word, to the option names and a tail that
 * closes and registers the function. The helpers append to the same string, so their calls must
 * stay in the order of the shell code.
 */
#include "app/cli/BashCompletion.h"

#include <string_view>
#include <vector>

#include "app/cli/CommandHelp.h"
#include "app/cli/OptionTable.h"

namespace {

constexpr std::string_view kStart =
    "# bash completion for corvane -*- shell-script -*-\n"
    "# Made by corvane-docs from the command's option table.\n"
    "\n"
    "_corvane()\n"
    "{\n"
    "    local cur prev words cword split\n"
    "    _init_completion -s || return\n"
    "\n";

constexpr std::string_view kEnd =
    "} &&\n"
    "    complete -F _corvane corvane\n"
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
std::string Alternatives(Wanted wanted) {
  std::string names;
  for (const CommandOption& option : CommandOptions())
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

// After an option that takes a value: what that value may be.
void AppendValues(std::string& script) {
  script += "    case $prev in\n";
  AppendCase(script, Alternatives([](const CommandOption& o) { return o.argument == "FILE"; }), "_filedir");
  AppendCase(script, Alternatives([](const CommandOption& o) { return o.argument == "HOST"; }),
             "_known_hosts_real -- \"$cur\"");
  for (const CommandOption& option : CommandOptions())
    if (!option.choices.empty())
      AppendCase(script, std::string(option.name),
                 "COMPREPLY=($(compgen -W '" + Words(option.choices) + "' -- \"$cur\"))");
  // Any other value is the caller's own text: nothing to offer.
  AppendCase(script, Alternatives([](const CommandOption& o) {
               // The action does nothing, but the case still matters: its return keeps the option
               // names further down from being offered as the value.
               return o.TakesValue() && o.argument != "FILE" && o.argument != "HOST" && o.choices.empty();
             }),
             ":");
  script += "    esac\n";
}

}  // namespace

std::string BashCompletion() {
  std::string script(kStart);
  std::string commands = "send";
  // A use reading "check FILE" would add "check"; without a blank, find gives npos and the whole
  // text is taken.
  for (const OtherUse& use : OtherUses())
    if (!use.arguments.empty()) (commands += ' ') += use.arguments.substr(0, use.arguments.find(' '));  // its command word
  script += "    if ((cword == 1)); then\n";
  script += "        COMPREPLY=($(compgen -W '" + commands + "' -- \"$cur\"))\n";
  script += "        return\n";
  script += "    fi\n";
  script += "    [[ ${words[1]} == send ]] || return\n\n";
  AppendValues(script);
  // A word typed as --option=value leaves split true; returning here keeps option names from being
  // offered in place of the value.
  script += "    $split && return\n\n";
  std::string options;
  for (const CommandOption& option : CommandOptions()) (options += options.empty() ? "" : " ") += option.name;
  script += "    COMPREPLY=($(compgen -W '" + options + "' -- \"$cur\"))\n";
  return script += kEnd;
}
