/*
 * Finds the messages of an mbox as offsets into its text and undoes the ">" quoting of a stored
 * message. Both functions go line by line; SplitMbox copies no text, so its results mean something
 * only beside the same text.
 */
#include "app/mailbox/MboxSplitter.h"

namespace {

bool StartsFromLine(std::string_view mbox, std::size_t at) { return mbox.compare(at, 5, "From ") == 0; }

// The line end at or after `at`, or the end.
std::size_t LineEnd(std::string_view mbox, std::size_t at) {
  const std::size_t end = mbox.find('\n', at);
  return end == std::string_view::npos ? mbox.size() : end;
}

}  // namespace

std::vector<TMboxMessage> SplitMbox(std::string_view mbox) {
  std::vector<TMboxMessage> messages;
  const auto close = [&](std::size_t end) {
    if (messages.empty()) return;
    TMboxMessage& last = messages.back();
    last.length = end > last.start ? end - last.start : 0;
  };
  bool afterBlank = true;  // the start of the file counts as after one
  for (std::size_t at = 0; at < mbox.size();) {
    const std::size_t end = LineEnd(mbox, at);
    const std::string_view line = mbox.substr(at, end - at);
    // In "From a\nHi\n\nFrom b\nYo\n" the second "From " is at 11; stepping back over the blank
    // line gives 10, so the first message starts at 7 with length 3, "Hi\n".
    if (afterBlank && StartsFromLine(mbox, at)) {
      // The blank line (and its CR) before this one ends the message before it.
      std::size_t before = at;
      if (before > 0 && mbox[before - 1] == '\n') --before;
      if (before > 0 && mbox[before - 1] == '\r') --before;
      close(messages.empty() ? at : before);
      // The length stays 0 until close runs for this message, at the next "From " line or at the
      // end.
      messages.push_back({at, std::min(end + 1, mbox.size()), 0});
    }
    afterBlank = line.empty() || line == "\r";
    at = end + 1;
  }
  close(mbox.size());
  return messages;
}

std::string UnquotedMboxMessage(std::string_view stored) {
  std::string message;
  message.reserve(stored.size());
  for (std::size_t at = 0; at < stored.size();) {
    const std::size_t end = LineEnd(stored, at);
    std::size_t quotes = 0;
    while (at + quotes < end && stored[at + quotes] == '>') ++quotes;
    // One '>' goes, however many there are: ">>From " becomes ">From ".
    const bool quotedFrom = quotes > 0 && stored.compare(at + quotes, 5, "From ") == 0;
    message.append(stored.substr(at + (quotedFrom ? 1 : 0), std::min(end + 1, stored.size()) - at - (quotedFrom ? 1 : 0)));
    at = end + 1;
  }
  return message;
}
