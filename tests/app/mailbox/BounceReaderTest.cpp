#include "app/mailbox/BounceReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "MailboxTestStore.h"
#include "app/mailbox/MailboxError.h"
#include "app/mailbox/MaildirMailbox.h"
#include "app/suppression/SqliteDatabase.h"
#include "support/MaildirFolder.h"

namespace fs = std::filesystem;

namespace {

// A Maildir whose connection, as it were, is lost at the fetch of message `failAt` (from 0).
class FailingMaildir : public TMaildirMailbox {
public:
  FailingMaildir(const fs::path& folder, std::size_t failAt) : TMaildirMailbox(folder), failAt_(failAt) {}
  std::optional<std::string> Fetch(const std::string& id) override {
    if (fetched_++ == failAt_) throw EMailboxError("connection lost");
    return TMaildirMailbox::Fetch(id);
  }

private:
  std::size_t failAt_;
  std::size_t fetched_ = 0;
};

// A Maildir in the test's folder holding the fixtures `messages` names, under new/.
fs::path MakeMaildir(MailboxTestStore& test, const std::vector<std::pair<std::string, std::string>>& messages) {
  std::vector<std::pair<std::string, std::string>> filled;
  for (const auto& [name, fixture] : messages) filled.emplace_back("new/" + name, test.Fixture(fixture));
  return ::MakeMaildir(test.Folder().File("Maildir"), filled);
}

// Two hard bounces for the store's one mail (a report and the same report again) and a
// complaint; the first run ends before the third message, the mailbox failing at its fetch or a
// stop asked for once two messages are decided, and a second run reads what is left.
TEST(BounceReader, ARunEndedMidwayLosesNoDecisionAndTheNextRepeatsNone) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "mailbox lost");
    MailboxTestStore test;
    const fs::path maildir = MakeMaildir(
        test, {{"1.hard", "dsn-hard.eml"}, {"2.hard-again", "dsn-hard.eml"}, {"3.complaint", "arf-abuse.eml"}});
    std::set<std::string> decided;
    const auto note = [&](const std::string& id, const TReportDecision&) { decided.insert(id); };

    FailingMaildir failing(maildir, stop ? SIZE_MAX : 2);
    TBounceReader first(test.Store(), {});
    if (stop) EXPECT_FALSE(first.Read(failing, note, [&] { return decided.size() == 2; }));
    else EXPECT_THROW(first.Read(failing, note), EMailboxError);
    EXPECT_EQ(test.Store().Find("reader@example.com")->reason, TSuppressionReason::HardBounce);
    EXPECT_EQ(first.Counts().read, 2u);
    EXPECT_EQ(first.Counts().repeated, 1u);  // the second copy of the report counted nothing
    EXPECT_TRUE(fs::exists(maildir / ".Corvane.Processed/new/1.hard"));
    EXPECT_TRUE(fs::exists(maildir / ".Corvane.Processed/new/2.hard-again"));
    EXPECT_TRUE(fs::exists(maildir / "new/3.complaint"));

    TMaildirMailbox mailbox(maildir);
    TBounceReader second(test.Store(), {});
    EXPECT_TRUE(second.Read(mailbox, note));
    EXPECT_EQ(second.Counts().read, 1u);
    EXPECT_EQ(second.Counts().complaints, 1u);
    EXPECT_EQ(test.Store().Events("reader@example.com").size(), 2u);  // the hard bounce once, the complaint
  }
}

// A mail client deletes two messages once the first is decided: the next, not read yet, is gone
// and counted so; the first, decided and committed, has nothing left to put aside. The run goes on.
TEST(BounceReader, MessagesDeletedByAnotherClientMeanwhileAreSkipped) {
  MailboxTestStore test;
  const fs::path maildir =
      MakeMaildir(test, {{"1.hard", "dsn-hard.eml"}, {"2.soft", "dsn-soft.eml"}, {"3.complaint", "arf-abuse.eml"}});
  const auto deleteTwo = [&](const std::string& id, const TReportDecision&) {
    if (id == "new/1.hard") fs::remove(maildir / "new/1.hard"), fs::remove(maildir / "new/2.soft");
  };

  TMaildirMailbox mailbox(maildir);
  TBounceReader reader(test.Store(), {});
  EXPECT_TRUE(reader.Read(mailbox, deleteTwo));
  EXPECT_EQ(reader.Counts().read, 2u);
  EXPECT_EQ(reader.Counts().gone, 1u);
  EXPECT_EQ(reader.Counts().soft, 0u);
  EXPECT_EQ(reader.Counts().hard, 1u);
  EXPECT_EQ(reader.Counts().complaints, 1u);
  EXPECT_EQ(test.Store().Events("reader@example.com").size(), 2u);
  EXPECT_TRUE(fs::exists(maildir / ".Corvane.Processed/new/3.complaint"));
  EXPECT_TRUE(fs::is_empty(maildir / "new"));
}

// Another program holds the store while the reading ends: nothing of ours can be stored, so the
// summary counts only the message that needed no storing, and the reports stay in the mailbox for
// the next run.
TEST(BounceReader, WhatTheStoreDidNotTakeIsNeitherCountedNorPutAside) {
  MailboxTestStore test;
  const fs::path maildir =
      MakeMaildir(test, {{"1.hard", "dsn-hard.eml"}, {"2.complaint", "arf-abuse.eml"}, {"3.other", "dsn-never-mailed.eml"}});
  TSqliteDatabase other(test.Path(), TSqliteDatabase::Open::Existing, 0);
  other.Execute("BEGIN EXCLUSIVE");

  TMaildirMailbox mailbox(maildir);
  TBounceReader reader(test.Store(), {});
  EXPECT_THROW(reader.Read(mailbox, [](const std::string&, const TReportDecision&) {}), ESqliteError);
  EXPECT_EQ(reader.Counts().read, 1u);
  EXPECT_EQ(reader.Counts().notOurs, 1u);
  EXPECT_EQ(reader.Counts().hard + reader.Counts().complaints + reader.Counts().attributed, 0u);
  EXPECT_FALSE(fs::exists(maildir / ".Corvane.Processed/new/1.hard"));
  EXPECT_TRUE(fs::exists(maildir / "new/1.hard"));
  EXPECT_TRUE(fs::exists(maildir / "new/2.complaint"));
}

}  // namespace
