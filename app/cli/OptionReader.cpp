/*
 * Turns a command line into a map from option name to text, for the main command and for commands
 * with a table of their own. Both public readers run the same loop and differ in the table and in
 * whether loose arguments are collected or refused. A repeatable option's values share one map
 * entry, joined by ValueSeparator, and OptionValues is the way to take them apart again.
 */
#include "app/cli/OptionReader.h"

#include <optional>

#include "app/cli/OptionTable.h"
#include "app/cli/UsageError.h"

namespace {

// No argument of a command line can hold a NUL, so it parts the values of a repeated option.
constexpr char ValueSeparator = '\0';

// The result points into the caller's table and is valid as long as that is; null means the name
// is unknown.
const CommandOption* FindIn(std::span<const CommandOption> table, std::string_view name) {
  for (const CommandOption& option : table)
    if (option.name == name) return &option;
  return nullptr;
}

std::map<std::string, std::string> Read(std::span<const std::string> args, std::span<const CommandOption> table,
                                        std::vector<std::string>* operands) {
  std::map<std::string, std::string> options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // With operands wanted, whatever lacks the two dashes is one, "-x" and "-" included. Without
    // them such an argument falls through to the lookup and is refused as unknown.
    if (operands != nullptr && !name.starts_with("--")) {
      operands->push_back(name);
      continue;
    }
    std::optional<std::string> value;
    // Splits at the first equals sign only, so --subject=a=b gives "a=b". --subject= gives an
    // empty value, which counts as given and does not take the next argument.
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const CommandOption* option = FindIn(table, name);
    if (option == nullptr) throw UsageError("unknown argument '" + args[i] + "'");
    if (!option->TakesValue()) {
      if (value) throw UsageError(name + " takes no value");
      value = "";
    }
    if (!value) {
      // The next argument is taken whatever it looks like: in "--subject --page" the subject is
      // "--page".
      if (++i == args.size()) throw UsageError(name + " needs a value");
      value = args[i];
    }
    // try_emplace leaves an existing entry alone and reports it, which lets the code below choose
    // between joining and replacing.
    const auto [kept, added] = options.try_emplace(name, *value);
    if (!added && option->repeatable) {
      kept->second += ValueSeparator;
      kept->second += *value;
    } else if (!added) {
      kept->second = *value;
    }
  }
  return options;
}

}  // namespace

std::map<std::string, std::string> ReadOptions(std::span<const std::string> args) {
  return Read(args, CommandOptions(), nullptr);
}

std::map<std::string, std::string> ReadOptions(std::span<const std::string> args, std::span<const CommandOption> table,
                                               std::vector<std::string>& operands) {
  return Read(args, table, &operands);
}

std::vector<std::string> OptionValues(const std::string& kept) {
  std::vector<std::string> values;
  // A lone empty value is stored as an empty text too, and so also gives no values.
  if (kept.empty()) return values;
  for (std::size_t start = 0;;) {
    const std::size_t end = kept.find(ValueSeparator, start);
    // For the last value end is npos; the length is then huge and substr cuts it at the end of the
    // text.
    values.push_back(kept.substr(start, end - start));
    if (end == std::string::npos) return values;
    start = end + 1;
  }
}
