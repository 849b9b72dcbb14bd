#include "app/cli/OptionReader.h"

#include <optional>

#include "app/cli/OptionTable.h"
#include "app/cli/UsageError.h"

std::map<std::string, std::string> ReadOptions(std::span<const std::string> args) {
  std::map<std::string, std::string> options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const CommandOption* option = FindOption(name);
    if (option == nullptr) throw UsageError("unknown argument '" + args[i] + "'");
    if (!option->TakesValue()) {
      if (value) throw UsageError(name + " takes no value");
      value = "";
    }
    if (!value) {
      if (++i == args.size()) throw UsageError(name + " needs a value");
      value = args[i];
    }
    options[name] = *value;
  }
  return options;
}
