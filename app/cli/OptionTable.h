#pragma once
// Every option of `corvane send`, each once: which names exist and which take a value, the usage
// line and --help are all made from this table, and so can a manual page or a shell completion be.
#include <span>
#include <string>
#include <string_view>

// The groups --help shows the options in, in this order.
enum class OptionGroup { Run, Mail, Security, Campaign, Suppress };

struct OptionGroupTitle {
  OptionGroup group;
  std::string_view title;  // "Encryption (TLS) and login"
};

// Where an option stands in the usage line, beside the option before it in the table.
enum class UsagePlace {
  Required,  // --list FILE
  Optional,  // [--subject TEXT]
  Joined,    // in the bracket before it, the options going together: [--dkim-domain D --dkim-selector S]
  Nested,    // a bracket of its own inside the outermost one before it: [--journal FILE [--resume]]
  Or,        // instead of the option before it, in its bracket: [--password-file FILE | --oauth2-token-file FILE]
};

struct CommandOption {
  std::string_view name;      // "--list"
  std::string_view argument;  // its value as the help names it ("FILE"); empty: a flag, which takes none
  std::string_view choices;   // the values it takes, as the usage shows them ("lines|csv"); empty: any text
  OptionGroup group;
  UsagePlace usage;
  std::string help;           // paragraphs separated by '\n', unwrapped
  bool repeatable = false;    // given several times, every value counts (else the last)

  bool TakesValue() const { return !argument.empty(); }
  // How the usage shows its value: the choices, else the argument.
  std::string_view UsageArgument() const { return choices.empty() ? argument : choices; }
};

// The options in the order of the usage and the help.
std::span<const CommandOption> CommandOptions();
std::span<const OptionGroupTitle> OptionGroups();

// The option of that name ("--list"); none for a name the command does not know.
const CommandOption* FindOption(std::string_view name);
