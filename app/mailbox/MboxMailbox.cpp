/*
 * Loads the mbox once, at construction, and cuts each message out of that text, so later changes
 * to the file go unseen.
 */
#include "app/mailbox/MboxMailbox.h"

#include <charconv>

#include "app/mailbox/MailboxError.h"
#include "app/mailbox/MailboxFile.h"

// Members are initialised in declaration order: text_ must stay declared before messages_, which
// is split from it.
TMboxMailbox::TMboxMailbox(const std::string& path)
    : path_(path), text_(ReadMailboxFile(path)), messages_(SplitMbox(text_)) {}

std::vector<std::string> TMboxMailbox::MessageIds() {
  std::vector<std::string> ids;
  for (const TMboxMessage& message : messages_) ids.push_back(std::to_string(message.offset));
  return ids;
}

std::optional<std::string> TMboxMailbox::Fetch(const std::string& id) {
  std::size_t offset = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), offset);
  // The whole id must parse: "120x" stops at the x and ends in the throw, even with a message at
  // 120.
  for (const TMboxMessage& message : messages_)
    if (error == std::errc() && end == id.data() + id.size() && message.offset == offset)
      return UnquotedMboxMessage(std::string_view(text_).substr(message.start, message.length));
  throw EMailboxError("The mbox " + path_ + " has no message at " + id);
}

void TMboxMailbox::PutAside(const std::string&) {}
