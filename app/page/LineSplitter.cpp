/*
 * Cuts a line into views in one pass, tracking an open quote so that blanks inside an attribute
 * value do not split it.
 */
#include "app/page/LineSplitter.h"

namespace {
bool IsSeparator(char c) { return c == ' ' || c == '\r' || c == '\n'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }
}  // namespace

std::vector<std::string_view> SplitLineTokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  char openQuote = '\0';  // carries over from token to token
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    const std::size_t start = i;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (openQuote != '\0') {
        if (c == openQuote) openQuote = '\0';  // the other quote character is ordinary here
      } else if (IsQuote(c)) {
        openQuote = c;
      } else if (IsSeparator(c)) {
        // With no quote open, <img src="a b.jpg" alt=x> gives three tokens: <img, src="a b.jpg"
        // and alt=x>.
        break;
      }
    }
    // Trailing separators leave i equal to start, which would otherwise add an empty token.
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}
