/*
 * Finds the page's charset by plain text search, line by line, without parsing the HTML, and falls
 * back to the recorded locale's code page when the search yields nothing.
 */
#include "app/page/PageCharset.h"

#include <string_view>

#include "platform/Locale.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::size_t kLongestCharsetName = 40;

bool IsCharsetNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ':';
}

// The charset name from `from` on: one optional quote, then the name's characters.
std::string CharsetNameAt(std::string_view line, std::size_t from) {
  if (from < line.size() && (line[from] == '"' || line[from] == '\'')) ++from;
  std::size_t end = from;
  while (end < line.size() && IsCharsetNameChar(line[end])) ++end;
  return std::string(line.substr(from, end - from));
}

}  // namespace

std::string DeclaredCharset(const TStringList& pageLines) {
  constexpr std::string_view kMeta = "<meta";
  constexpr std::string_view kCharset = "charset=";
  for (const std::string& line : pageLines) {
    // Only the search uses the lower-case copy; the name is cut from the line itself and keeps the
    // page's spelling.
    const std::string lower = LowerCaseAscii(line);  // same length and positions as the line
    const std::size_t meta = lower.find(kMeta);
    if (meta == std::string::npos) continue;
    // In <meta charset="big5"> the search starts at 5 and finds "charset=" at 6; the name starts
    // at 14, moves past the quote to 15 and ends at the closing quote.
    const std::size_t charset = lower.find(kCharset, meta + kMeta.size());
    if (charset == std::string::npos) continue;
    std::string name = CharsetNameAt(line, charset + kCharset.size());
    // The first line with both markers settles the result: an empty or overlong name ends the
    // search too, and PageCharset then uses the code page.
    return name.size() <= kLongestCharsetName ? name : std::string();
  }
  return {};
}

std::string PageCharset(const TStringList& pageLines) {
  std::string declared = DeclaredCharset(pageLines);
  return declared.empty() ? RecordedLocale().codePage : declared;
}
