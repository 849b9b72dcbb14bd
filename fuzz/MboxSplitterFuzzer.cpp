// SplitMbox and UnquotedMboxMessage over any bytes.
//
// Invariants: the messages come in order without overlapping, each inside the file, each after
// its "From " line, which starts the file or follows a blank line; unquoting only removes bytes
// (one '>' from a quoted "From " line), so it is never longer than what it unquotes, and a text
// without '>' comes back as it is.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "app/mailbox/MboxSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view mbox(reinterpret_cast<const char*>(data), size);
  std::size_t end = 0;
  for (const TMboxMessage& message : SplitMbox(mbox)) {
    FUZZ_CHECK(message.offset >= end, "in order, without overlapping");
    FUZZ_CHECK(mbox.compare(message.offset, 5, "From ") == 0, "begins with a From line");
    FUZZ_CHECK(message.offset == 0 || mbox[message.offset - 1] == '\n', "the From line starts a line");
    FUZZ_CHECK(message.start > message.offset && message.start + message.length <= mbox.size(), "inside the file");
    end = message.start + message.length;
    const std::string_view stored = mbox.substr(message.start, message.length);
    const std::string unquoted = UnquotedMboxMessage(stored);
    FUZZ_CHECK(unquoted.size() <= stored.size(), "unquoting only removes");
    if (stored.find('>') == std::string_view::npos) FUZZ_CHECK(unquoted == stored, "nothing to unquote");
  }
  return 0;
}
