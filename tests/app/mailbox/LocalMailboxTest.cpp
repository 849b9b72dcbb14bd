#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/mailbox/MailboxError.h"
#include "app/mailbox/MaildirMailbox.h"
#include "app/mailbox/MboxMailbox.h"
#include "app/mailbox/MboxSplitter.h"
#include "app/suppression/StoreFolder.h"
#include "support/MaildirFolder.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}


TEST(MaildirMailbox, PutAsideMovesOnlyThatMessageKeepingNamesAndFlags) {
  StoreFolder folder;
  const fs::path maildir = MakeMaildir(folder.File("Maildir"), {{"new/1700000000.1.host", "Subject: a\n\nA\n"},
                                                {"cur/1700000001.2.host:2,S", "Subject: b\n\nB\n"},
                                                {"cur/1700000002.3.host:2,FR", "Subject: c\n\nC\n"}});
  TMaildirMailbox mailbox(maildir);
  EXPECT_EQ(mailbox.MessageIds(),
            (std::vector<std::string>{"new/1700000000.1.host", "cur/1700000001.2.host:2,S", "cur/1700000002.3.host:2,FR"}));
  EXPECT_EQ(mailbox.Fetch("cur/1700000001.2.host:2,S"), "Subject: b\n\nB\n");
  mailbox.PutAside("cur/1700000001.2.host:2,S");
  mailbox.PutAside("new/1700000000.1.host");
  EXPECT_EQ(Names(maildir / "cur"), std::vector<std::string>{"1700000002.3.host:2,FR"});
  EXPECT_TRUE(Names(maildir / "new").empty());
  const fs::path processed = maildir / ".Corvane.Processed";
  EXPECT_EQ(Names(processed / "cur"), std::vector<std::string>{"1700000001.2.host:2,S"});
  EXPECT_EQ(Names(processed / "new"), std::vector<std::string>{"1700000000.1.host"});
  EXPECT_TRUE(fs::exists(processed / "maildirfolder"));
  EXPECT_THROW(mailbox.Fetch("cur/../../x"), EMailboxError);
  EXPECT_THROW(TMaildirMailbox(folder.File("none")), EMailboxError);
}

// A mail client reading the same Maildir moves a new message to cur/ and flags another while
// Corvane reads: both are read and put aside under the names they have now.
TEST(MaildirMailbox, AMessageRenamedSinceItWasListedIsFoundByItsUniqueName) {
  StoreFolder folder;
  const fs::path maildir = MakeMaildir(folder.File("Maildir"), {{"new/1700000000.1.host", "Subject: a\n\nA\n"},
                                                {"cur/1700000001.2.host:2,", "Subject: b\n\nB\n"},
                                                {"cur/1700000001.22.host:2,", "Subject: other\n\n"}});
  TMaildirMailbox mailbox(maildir);
  ASSERT_EQ(mailbox.MessageIds().size(), 3u);  // listed before the client renames two
  fs::rename(maildir / "new/1700000000.1.host", maildir / "cur/1700000000.1.host:2,S");
  fs::rename(maildir / "cur/1700000001.2.host:2,", maildir / "cur/1700000001.2.host:2,FS");
  EXPECT_EQ(mailbox.Fetch("new/1700000000.1.host"), "Subject: a\n\nA\n");
  EXPECT_EQ(mailbox.Fetch("cur/1700000001.2.host:2,"), "Subject: b\n\nB\n");
  mailbox.PutAside("new/1700000000.1.host");
  mailbox.PutAside("cur/1700000001.2.host:2,");
  EXPECT_EQ(Names(maildir / ".Corvane.Processed/cur"),
            (std::vector<std::string>{"1700000000.1.host:2,S", "1700000001.2.host:2,FS"}));
  EXPECT_EQ(Names(maildir / "cur"), std::vector<std::string>{"1700000001.22.host:2,"});
  // Deleted by the client: gone, with nothing to read and nothing to put aside.
  fs::remove(maildir / "cur/1700000001.22.host:2,");
  EXPECT_EQ(mailbox.Fetch("cur/1700000001.22.host:2,"), std::nullopt);
  EXPECT_NO_THROW(mailbox.PutAside("cur/1700000001.22.host:2,"));
}

TEST(MboxSplitter, SplitsAtFromLinesAfterBlankLinesAndUnquotes) {
  const std::string mbox =
      "From a@x Mon Dec 14 10:00:00 2026\nSubject: one\n\ntext\nFrom here on, no split\n>From quoted\n>>From twice\n\n"
      "From b@x Mon Dec 14 10:01:00 2026\r\nSubject: two\r\n\r\nbody\r\n";
  const auto messages = SplitMbox(mbox);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(UnquotedMboxMessage(std::string_view(mbox).substr(messages[0].start, messages[0].length)),
            "Subject: one\n\ntext\nFrom here on, no split\nFrom quoted\n>From twice\n");
  EXPECT_EQ(std::string_view(mbox).substr(messages[1].start, messages[1].length), "Subject: two\r\n\r\nbody\r\n");
  EXPECT_TRUE(SplitMbox("").empty());
  EXPECT_TRUE(SplitMbox("Subject: no From line\n").empty());
}

TEST(MboxMailbox, ReadsMessagesByOffsetAndLeavesTheFileAsItWas) {
  StoreFolder folder;
  const std::string path = folder.File("mbox");
  const std::string text = "From a@x Mon Dec 14 10:00:00 2026\nSubject: one\n\n1\n\nFrom b@x Mon Dec 14 2026\nSubject: two\n\n2\n";
  Write(path, text);
  TMboxMailbox mailbox(path);
  const auto ids = mailbox.MessageIds();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(mailbox.Fetch(ids[1]), "Subject: two\n\n2\n");
  mailbox.PutAside(ids[0]);
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), text);
  EXPECT_THROW(mailbox.Fetch("7"), EMailboxError);
}

}  // namespace
