#pragma once
// An mbox file as a mailbox, only read: it is never written, so nothing is put aside and the file
// stays as it was. A message's id is the offset of its "From " line.
#include <string>

#include "app/mailbox/MailboxSource.h"
#include "app/mailbox/MboxSplitter.h"

class TMboxMailbox : public TMailboxSource {
public:
  // Reads the file whole; one that cannot be read fails with EMailboxError.
  explicit TMboxMailbox(const std::string& path);

  std::vector<std::string> MessageIds() override;
  std::optional<std::string> Fetch(const std::string& id) override;
  void PutAside(const std::string& id) override;
  void Close() override {}

private:
  std::string path_;
  std::string text_;
  std::vector<TMboxMessage> messages_;
};
