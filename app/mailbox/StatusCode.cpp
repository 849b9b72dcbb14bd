/*
 * Finds a failure code in free text and tells the class of a status field. Both entry points share
 * EnhancedAt, which measures a dotted code at one position; only the free-text search also accepts
 * a bare three-digit reply, and it tries only positions that can begin a word.
 */
#include "app/mailbox/StatusCode.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits from `at` on (at most `most`): how many.
std::size_t DigitsAt(std::string_view text, std::size_t at, std::size_t most) {
  std::size_t n = 0;
  while (at + n < text.size() && n < most && IsDigit(text[at + n])) ++n;
  return n;
}

bool StartsWord(std::string_view text, std::size_t at) {
  return at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\n' || text[at - 1] == '(' ||
         text[at - 1] == '#' || text[at - 1] == '"' || text[at - 1] == '[';
}

bool EndsWord(std::string_view text, std::size_t at) {
  return at == text.size() || !(IsDigit(text[at]) || text[at] == '.' ||
                                (text[at] >= 'a' && text[at] <= 'z') || (text[at] >= 'A' && text[at] <= 'Z'));
}

// "c.sss.ddd" at `at`, class 2, 4 or 5 (RFC 3463 2): its length, or 0.
std::size_t EnhancedAt(std::string_view text, std::size_t at) {
  if (at + 5 > text.size() || !(text[at] == '2' || text[at] == '4' || text[at] == '5') || text[at + 1] != '.') return 0;
  const std::size_t subject = DigitsAt(text, at + 2, 3);
  if (subject == 0 || at + 2 + subject >= text.size() || text[at + 2 + subject] != '.') return 0;
  const std::size_t detail = DigitsAt(text, at + 3 + subject, 3);
  if (detail == 0) return 0;
  const std::size_t length = 3 + subject + detail;
  // A period may follow, so a sentence ending "5.1.1." yields 5.1.1, of length 3 + 1 + 1 = 5. A
  // fourth detail digit, as in "5.1.1234", makes it no code.
  return EndsWord(text, at + length) || text[at + length] == '.' ? length : 0;
}

// "4yz" or "5yz" followed by a blank or '-' (a reply's line), at `at`.
bool ReplyAt(std::string_view text, std::size_t at) {
  // A character must follow the three digits, so "550" at the very end of the text is not taken.
  if (at + 4 > text.size() || !(text[at] == '4' || text[at] == '5')) return false;
  if (text[at + 1] < '0' || text[at + 1] > '5' || !IsDigit(text[at + 2])) return false;
  return text[at + 3] == ' ' || text[at + 3] == '-';
}

}  // namespace

std::optional<TStatusCode> FindStatusCode(std::string_view text) {
  // Enhanced codes get a whole pass first, so "550 5.1.1 unknown" gives 5.1.1 although 550 comes
  // earlier. Class 2 is passed over, as it reports success.
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!StartsWord(text, at)) continue;
    if (const std::size_t length = EnhancedAt(text, at); length != 0 && text[at] != '2')
      return TStatusCode{text[at], std::string(text.substr(at, length))};
  }
  for (std::size_t at = 0; at < text.size(); ++at)
    if (StartsWord(text, at) && ReplyAt(text, at)) return TStatusCode{text[at], std::string(text.substr(at, 3))};
  return std::nullopt;
}

char StatusKind(std::string_view status) {
  while (!status.empty() && (status.front() == ' ' || status.front() == '\t')) status.remove_prefix(1);
  // Unlike the search, this lets class 2 through; an empty status measures 0.
  return EnhancedAt(status, 0) != 0 ? status.front() : 0;
}
