#pragma once
// A store in a private folder holding one sent mail (line 1 of a campaign, to reader@example.com),
// and the report fixtures with that mail's tag, Message-ID and unsubscribe token filled in.
#include <fstream>
#include <sstream>
#include <string>

#include "app/suppression/BounceTag.h"
#include "app/suppression/StoreFolder.h"
#include "app/suppression/SuppressionStore.h"
#include "app/suppression/UnsubscribeToken.h"

class MailboxTestStore {
public:
  static constexpr const char* Reader = "reader@example.com";
  static constexpr const char* SentMessageId = "<m1.sent@example.net>";

  MailboxTestStore() : path_(folder_.File("store.sqlite")), store_(path_) {
    const std::int64_t campaign = store_.StartCampaign("test");
    const TBounceTagger tagger(store_.TagKey());
    tag_ = tagger.Tag({campaign, 1});
    token_ = UnsubscribeToken(tagger, Reader);
    store_.RecordSent({{tag_, SentMessageId, campaign, 1, Reader}});
  }

  TSuppressionStore& Store() { return store_; }
  const std::string& Path() const { return path_; }
  const StoreFolder& Folder() const { return folder_; }

  // The fixture file `name` with {TAG}, {MSGID}, {TOKEN} and {FORGED} (a tag of the right shape
  // under another key) filled in.
  std::string Fixture(const std::string& name) const {
    std::ifstream file(std::string(CORVANE_SOURCE_DIR) + "/tests/app/mailbox/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string filled = text.str();
    Replace(filled, "{TAG}", tag_);
    Replace(filled, "{MSGID}", SentMessageId);
    Replace(filled, "{TOKEN}", token_);
    Replace(filled, "{FORGED}", TBounceTagger(std::vector<unsigned char>(32, 7)).Tag({1, 1}));
    return filled;
  }

private:
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }

  StoreFolder folder_;
  std::string path_;
  TSuppressionStore store_;
  std::string tag_, token_;
};
