/*
 * Describes where a run failed: the list line's number, its shortened text and how many mails went
 * out before it.
 */
#include "app/cli/FailedLineNote.h"

#include "platform/TextUtils.h"

namespace {

// Enough of a line to recognise it in the list.
constexpr std::size_t kShownLength = 200;

std::string MailsBefore(std::size_t sent) {
  if (sent == 0) return "no mail was sent before it";
  if (sent == 1) return "1 mail was sent before it";
  return std::to_string(sent) + " mails were sent before it";
}

}  // namespace

std::string FailedLineNote(const SendRunResult& result, std::string_view listPath) {
  const std::string line = Trim(result.failedLineText);
  std::string note = "at line " + std::to_string(result.failedLine + 1) + " of " + std::string(listPath) + ": ";
  note.append(line, 0, kShownLength);
  // A text of exactly 200 characters is shown whole, without dots.
  if (line.size() > kShownLength) note += "...";
  return note + "; " + MailsBefore(result.sent);
}
