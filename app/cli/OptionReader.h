#pragma once
// A command's line read against its option table.
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/cli/OptionTable.h"

// Reads "--name VALUE", "--name=VALUE" and flags alone into name to value (a flag's value is
// empty); the last of a repeated option holds, except for an option the table marks repeatable,
// whose values are all kept, in order (OptionValues). A name the table does not know, a value given to a
// flag or a value missing at the end fails with UsageError.
std::map<std::string, std::string> ReadOptions(std::span<const std::string> args);

// The same against `table`, arguments that are no option going to `operands` in their order.
std::map<std::string, std::string> ReadOptions(std::span<const std::string> args, std::span<const CommandOption> table,
                                               std::vector<std::string>& operands);

// The values of a repeatable option as ReadOptions keeps them; none for an empty text.
std::vector<std::string> OptionValues(const std::string& kept);
