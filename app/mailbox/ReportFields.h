#pragma once
// The header-like fields of a delivery-status (RFC 3464) or feedback-report (RFC 5965) part: blocks
// separated by blank lines, each of "Name: value" lines, a line starting with a blank continuing the
// one before.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TFieldBlock {
public:
  void Add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  bool Empty() const { return fields_.empty(); }
  // The first field of that name (in any case), its blanks around trimmed.
  std::optional<std::string> Field(std::string_view name) const;
  // Every field of that name, in order.
  std::vector<std::string> Fields(std::string_view name) const;

private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

std::vector<TFieldBlock> ReadFieldBlocks(std::string_view text);

// "rfc822; someone@example.com" to "someone@example.com"; the value as it is without a type.
std::string TypedAddress(std::string_view value);
