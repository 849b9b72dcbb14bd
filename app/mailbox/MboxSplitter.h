#pragma once
// An mbox file's messages: each begins with a "From " line at the start of the file or after a
// blank line, which is not part of the message; the blank line before the next one is the mbox's
// too. Inside a message, a line of ">From ", ">>From " and so on lost one '>' when it was written
// (mboxrd; an mboxo file's ">From " comes back as "From " the same way).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TMboxMessage {
  std::size_t offset = 0;  // where its "From " line starts
  std::size_t start = 0;   // where the message starts, after that line
  std::size_t length = 0;  // up to the blank line before the next "From " line, or the end
};

std::vector<TMboxMessage> SplitMbox(std::string_view mbox);

// The message as it was before it was written to the mbox: ">From " lines unquoted.
std::string UnquotedMboxMessage(std::string_view stored);
