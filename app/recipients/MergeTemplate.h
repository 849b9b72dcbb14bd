#pragma once
// A text with merge fields: "{{name}}" (blanks inside the braces allowed) stands for the recipient's
// value of the field "name". The fields are looked up once, when the template is made; filling it
// for a recipient is then only copying.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

inline constexpr std::string_view SUnknownMergeField = "Unknown merge field {{%s}} in %s";

class EMergeFieldError : public Exception {
public:
  using Exception::Exception;
};

// How a value is written into its text.
enum class MergeEscape {
  None,  // as it is (the subject, which the header coder encodes; the text part)
  Html,  // & < > " ' as character references (the page)
  Url,   // every byte but letters, digits, "-._~@" as %XX (the unsubscribe URL)
};

class MergeTemplate {
public:
  // The number of a known field, or none for an unknown name.
  using FieldLookup = std::function<std::optional<std::size_t>(std::string_view name)>;

  // Finds the fields in `text`, stepping over double-byte characters of `codePage` (a trail byte
  // may be a brace). A "{{" without a "}}" after it is text. An unknown field fails with
  // EMergeFieldError "Unknown merge field {{name}} in <where>".
  MergeTemplate(std::string_view text, std::string_view codePage, const FieldLookup& lookup, std::string_view where);

  bool HasFields() const { return !fields_.empty(); }
  // The field numbers the text uses, in order, repeats included.
  const std::vector<std::size_t>& Fields() const { return fields_; }

  // The text with each field replaced by values[field number], escaped.
  std::string Fill(const std::vector<std::string_view>& values, MergeEscape escape) const;

private:
  std::vector<std::string> pieces_;  // the text around the fields: one more than there are fields
  std::vector<std::size_t> fields_;
};

// `value` escaped for its place.
void AppendEscaped(std::string& out, std::string_view value, MergeEscape escape);
