#pragma once
// A Maildir as a mailbox: the messages of new/ and cur/, named "new/NAME" and "cur/NAME". Reading
// one changes nothing (no flag, no move to cur/). Putting one aside moves it, under its own name
// and so with its flags, into the same subfolder of the Maildir++ folder ".Corvane.Processed", made
// when missing; every other message keeps its name and flags. A message another reader renamed
// since it was listed (moved to cur/, flagged) is found again by its name's unique part; one it
// deleted or moved out of the Maildir is gone, neither read nor put aside.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/mailbox/MailboxSource.h"

inline constexpr std::string_view ProcessedMaildirFolder = ".Corvane.Processed";

class TMaildirMailbox : public TMailboxSource {
public:
  // Fails with EMailboxError when `folder` has no new/ or cur/ subfolder.
  explicit TMaildirMailbox(const std::filesystem::path& folder);

  std::vector<std::string> MessageIds() override;
  std::optional<std::string> Fetch(const std::string& id) override;
  void PutAside(const std::string& id) override;
  void Close() override {}

private:
  std::filesystem::path MessagePath(const std::string& id) const;
  std::optional<std::string> RenamedName(const std::string& id);
  void ReadNamesAgain();
  void MakeProcessedFolder();

  std::filesystem::path folder_;
  bool processedMade_ = false;
  std::unordered_map<std::string, std::string> renamed_;  // unique part: "sub/NAME", as last read
};
