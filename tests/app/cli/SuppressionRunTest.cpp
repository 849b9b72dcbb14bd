// `corvane send` with the suppression store, duplicates and signed bounce addresses, and `corvane
// suppress`, run as programs against aiosmtpd: what the server itself records of MAIL FROM and
// RCPT is what the store and the options say, and the journal names every line left out.
#include <gtest/gtest.h>

#include <regex>

#include "app/suppression/BounceTag.h"
#include "app/suppression/SuppressionStore.h"
#include "support/app/ProgramRun.h"
#include "support/app/SendFixture.h"

using namespace sendtest;

namespace {

// Runs the real program in the test's folder and compares what it prints, journals and stores with
// what the server recorded. Suppress edits the store, Send writes the list and starts a run, and
// ServerMails joins each mail's envelope record with its headers. Send needs a running server,
// because it reads the port from it. The store is a file that outlives each program run, so
// entries added by one call govern the next, but a send heeds them only when its own options name
// the store.
struct ServerMail {
  std::string from;
  std::vector<std::string> recipients;
  std::string messageId;
  std::string fromHeader;
};

// Finds the first "name": "value" pair by pattern, not by parsing. It expects one space after the
// colon and takes the value up to the next quote, so it suits values without escaped quotes. A
// missing field gives an empty string.
std::string JsonString(const std::string& json, const std::string& name) {
  std::smatch m;
  std::regex_search(json, m, std::regex("\"" + name + "\": \"([^\"]*)\""));
  return m.empty() ? "" : m[1].str();
}

std::vector<std::string> JsonList(const std::string& json, const std::string& name) {
  std::smatch m;
  std::regex_search(json, m, std::regex("\"" + name + "\": \\[([^\\]]*)\\]"));
  std::vector<std::string> items;
  const std::string list = m.empty() ? "" : m[1].str();
  const std::regex item("\"([^\"]*)\"");
  // The iterator keeps pointing into list and item, so both must be named variables that outlive
  // the loop. The default-made end marks that no match is left.
  for (std::sregex_iterator it(list.begin(), list.end(), item), end; it != end; ++it)
    items.push_back((*it)[1].str());
  return items;
}

// The name must stand at the start of the mail or right after a line end, in any case, so "From"
// does not match inside another header. The first match wins, and a folded header gives its first
// line only.
std::string HeaderOf(const std::string& mail, const std::string& name) {
  std::smatch m;
  std::regex_search(mail, m, std::regex("(?:^|\r\n)" + name + ": ([^\r]*)\r\n", std::regex::icase));
  return m.empty() ? "" : m[1].str();
}

class SuppressionRun : public SendFixture {
protected:
  void SetUp() override {
    SendFixture::SetUp();
    WritePage("page.html", {"<html><body><p>hello</p></body></html>"});
  }
  std::string Store() const { return (folder_ / "store.sqlite").string(); }
  Outcome Suppress(std::vector<std::string> args) const {
    args.insert(args.begin(), "suppress");
    args.insert(args.end(), {"--store", Store()});
    return RunProgram(args, folder_);
  }
  // Each element becomes one list line, so an empty string makes an empty line that still counts
  // in the line numbers. The list is written anew at every call. No --store is added here; a test
  // that wants suppression passes it.
  Outcome Send(const std::vector<std::string>& lines, std::vector<std::string> more) {
    std::string list;
    for (const std::string& line : lines) list += line + "\n";
    WriteFile(folder_ / "list.txt", list);
    std::vector<std::string> args = {"send", "--list", "list.txt", "--page", "page.html", "--host", "127.0.0.1",
                                     "--port", std::to_string(server_->Port())};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(args, folder_);
  }
  // Keeps the order of server_->Mails(), which the tests compare with the order of the list lines.
  // Sender and recipients come from the SMTP envelope, Message-ID and From from the mail's text,
  // so the two senders can differ.
  std::vector<ServerMail> ServerMails() const {
    std::vector<ServerMail> mails;
    for (const fs::path& mail : server_->Mails()) {
      const std::string json = Envelope(mail), text = CaptureServer::ReadFile(mail);
      mails.push_back({JsonString(json, "mail_from"), JsonList(json, "rcpt_tos"), HeaderOf(text, "Message-ID"),
                       HeaderOf(text, "From")});
    }
    return mails;
  }
  std::string Journal() const { return CaptureServer::ReadFile(folder_ / "journal.csv"); }
};

using Recipients = std::vector<std::vector<std::string>>;

Recipients RecipientsOf(const std::vector<ServerMail>& mails) {
  Recipients all;
  for (const ServerMail& mail : mails) all.push_back(mail.recipients);
  return all;
}

TEST_F(SuppressionRun, SuppressedAddressesDomainsAndDuplicatesGetNoMail) {
  StartServer();
  ASSERT_EQ(Suppress({"add", "gone@x.test", "@Blocked.test"}).exitCode, 0);
  // The literal is split because a hex escape takes in every hex digit that follows, and the c of
  // "cher" is one. The stored domain is in UTF-8, while the list below writes it in its xn-- form;
  // both must match.
  ASSERT_EQ(Suppress({"add", "ann@b\xC3\xBC" "cher.example", "--reason", "unsubscribe"}).exitCode, 0);
  const Outcome run = Send({"a@x.test", "GONE@x.test", "gone@X.TEST", "b@x.test, joe@blocked.test, c@x.test",
                            "a@x.test", "", "ann@xn--bcher-kva.example", "someone@BLOCKED.test", "b@x.test"},
                           {"--store", "store.sqlite", "--skip-duplicates", "--journal", "journal.csv"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Recipients expected = {{"a@x.test"}, {"GONE@x.test"}, {"b@x.test", "c@x.test"}};
  EXPECT_EQ(RecipientsOf(ServerMails()), expected);
  EXPECT_EQ(run.out, "Sent 3 of 8 mails through 127.0.0.1:" + std::to_string(server_->Port()) +
                         ": 0 refused, 0 deferred, 0 uncertain, 3 suppressed, 2 duplicates. Journal: journal.csv\n");
  const std::string journal = Journal();
  for (const std::string& row : {std::string(",3,gone@X.TEST,suppressed,,,suppressed: manual since "),
                                 std::string(",4,joe@blocked.test,suppressed,,,suppressed: manual since "),
                                 std::string(",5,a@x.test,duplicate,,,duplicate of line 1,"),
                                 std::string(",7,ann@xn--bcher-kva.example,suppressed,,,suppressed: unsubscribe since "),
                                 std::string(",9,b@x.test,duplicate,,,duplicate of line 4,")})
    EXPECT_NE(journal.find(row), std::string::npos) << row << "\n" << journal;
  EXPECT_NE(journal.find("(the domain blocked.test)"), std::string::npos);
  EXPECT_NE(run.err.find("corvane send: note: 2 addresses stand on more than one line: 'a@x.test' on lines 1, 5; "
                         "'b@x.test' on lines 4, 9; each goes to its first line only\n"),
            std::string::npos)
      << run.err;
}

// Without the new options the run is as it was: every line is sent, duplicates too; only the note is new.
TEST_F(SuppressionRun, WithoutTheOptionsEveryLineIsSentAndDuplicatesAreOnlyNamed) {
  StartServer();
  ASSERT_EQ(Suppress({"add", "a@x.test"}).exitCode, 0);
  for (const std::vector<std::string>& campaign : {std::vector<std::string>{}, std::vector<std::string>{"--keep-going"}}) {
    SCOPED_TRACE(campaign.empty() ? "plain" : "campaign");
    // One server serves both rounds, so the second starts from 4 mails and must end at 8.
    const std::size_t before = server_->Mails().size();
    const Outcome run = Send({"a@x.test", "b@x.test", "A@x.test", "a@x.test"}, campaign);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(server_->Mails().size(), before + 4);
    EXPECT_NE(run.err.find("corvane send: note: 1 address stands on more than one line: 'a@x.test' on lines 1, 4; "
                           "each line gets the mail (--skip-duplicates sends it once)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("suppressed"), std::string::npos);
  }
  for (const ServerMail& mail : ServerMails()) EXPECT_EQ(mail.from, "corvane@localhost");
}

TEST_F(SuppressionRun, BounceAddressesAreSignedAndTracedToTheirLines) {
  StartServer();
  // The second line has two recipients but makes one mail, so three lines give three tags.
  const Outcome run = Send({"a@x.test", "b@x.test, c@x.test", "d@x.test"},
                           {"--store", "store.sqlite", "--bounce-address", "bounces@bounce.example.net",
                            "--bounce-separator", "=", "--from", "News <news@example.net>"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Opened once the program has ended. The key it signed with is kept in the store, so a tagger
  // made from that key here can verify its tags.
  TSuppressionStore store(Store());
  const TBounceTagger tagger(store.TagKey());
  const std::vector<ServerMail> mails = ServerMails();
  ASSERT_EQ(mails.size(), 3u);
  const std::int64_t lines[] = {1, 2, 3};
  for (std::size_t i = 0; i < mails.size(); ++i) {
    SCOPED_TRACE(mails[i].from);
    // The tag follows the chosen separator and has three parts between dots, the last being 16
    // characters from a to z and 2 to 7.
    EXPECT_TRUE(std::regex_match(mails[i].from, std::regex("bounces=1\\.[0-9]+\\.[a-z2-7]{16}@bounce\\.example\\.net")));
    // The position of the @ equals the length of the local part, which SMTP limits to 64 octets.
    EXPECT_LE(mails[i].from.find('@'), 64u);
    EXPECT_EQ(mails[i].fromHeader, "\"News\" <news@example.net>");  // as written without a bounce address
    const std::optional<std::string> tag = TagOf(mails[i].from, '=');
    ASSERT_TRUE(tag);
    const std::optional<TBounceTagFields> fields = tagger.Verify(*tag);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->line, lines[i]);
    // The record must be reachable by the tag and by the Message-ID alike, and both ways must lead
    // to the same mail.
    const std::optional<TSentMail> sent = store.SentByTag(*tag);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->line, lines[i]);
    EXPECT_FALSE(mails[i].messageId.empty());
    EXPECT_EQ(sent->messageId, mails[i].messageId);
    EXPECT_EQ(store.SentByMessageId(mails[i].messageId)->tag, *tag);
  }
  // Joined by a bare comma, without the blank the list line had.
  EXPECT_EQ(store.SentByTag(*TagOf(mails[1].from, '='))->recipients, "b@x.test,c@x.test");
  // Another store's key signs other tags: none of these verifies there.
  TSuppressionStore other((folder_ / "other.sqlite").string());
  EXPECT_FALSE(TBounceTagger(other.TagKey()).Verify(*TagOf(mails[0].from, '=')));
}

TEST_F(SuppressionRun, RefusalsBeforeAnythingIsSent) {
  StartServer();
  // The same text is compared at the end, to show that a file which is no database is neither
  // replaced nor changed.
  WriteFile(folder_ / "damaged.sqlite", "this is no database, and it stays as it is");
  // The long local part has 31 octets against the 25 allowed. The b+x case gives no separator, so
  // + is the default it collides with.
  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--store", "damaged.sqlite"}, "is damaged or is no SQLite database"},
      {{"--bounce-address", "a-very-long-local-part-for-tags@x.test", "--store", "store.sqlite"},
       "leaves no room for its tag: its local part may have at most 25 octets"},
      {{"--bounce-address", "b+x@x.test", "--store", "store.sqlite"}, "already holds the separator '+'"},
      {{"--bounce-separator", "+", "--store", "store.sqlite"}, "--bounce-separator needs --bounce-address ADDRESS"},
      {{"--bounce-address", "b@x.test", "--bounce-separator", "/", "--store", "store.sqlite"},
       "--bounce-separator is one of +-=, not '/'"},
  };
  for (const auto& c : cases) {
    const Outcome run = Send({"a@x.test"}, c.options);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_TRUE(server_->Mails().empty());
  EXPECT_EQ(CaptureServer::ReadFile(folder_ / "damaged.sqlite"), "this is no database, and it stays as it is");
}

TEST_F(SuppressionRun, SuppressCommandKeepsListsImportsAndTheirReasons) {
  // Four lines but two entries: the comment and the empty line are skipped. The domain is stored
  // in lower case, while Gone keeps its capital.
  WriteFile(folder_ / "bounced.txt", "# from the old tool\nGone@Example.NET\n\n@spam.test\n");
  // The column is asked for as "email" though the header says "Email", and Bob's empty field does
  // not fail the import.
  WriteFile(folder_ / "contacts.csv", "name,Email\nAnn,ann@x.test\nBob,\n");
  // The first line is valid, so its absence from the list later shows that one bad line undoes the
  // whole import.
  WriteFile(folder_ / "bad.txt", "ok@x.test\nnot an address\n");
  EXPECT_EQ(Suppress({"import", "bounced.txt", "--reason", "hard-bounce"}).out,
            "Imported 2 entries (2 new) from bounced.txt into " + Store() + ".\n");
  EXPECT_EQ(Suppress({"import", "contacts.csv", "--column", "email"}).exitCode, 0);
  const Outcome bad = Suppress({"import", "bad.txt"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err, "corvane suppress: Line 2 of bad.txt: 'not an address' is neither an address nor @domain: it "
                     "holds a blank outside a quoted local part\n");
  const Outcome list = Suppress({"list", "--reason", "hard-bounce"});
  // Matches the whole output, so ann, imported without that reason, must not appear. The domain
  // entry comes first because @ sorts before G.
  EXPECT_TRUE(std::regex_match(list.out, std::regex("@spam\\.test\thard-bounce\t[-0-9T:Z]+\tbounced\\.txt\n"
                                                    "Gone@example\\.net\thard-bounce\t[-0-9T:Z]+\tbounced\\.txt\n")))
      << list.out;
  EXPECT_EQ(Suppress({"list"}).out.find("ok@x.test"), std::string::npos) << "a bad file imports nothing";

  // joe has no entry of his own; the domain entry decides, and the answer shows the address with
  // its domain in lower case.
  const Outcome why = Suppress({"why", "joe@SPAM.test"});
  EXPECT_NE(why.out.find("joe@spam.test is suppressed by its domain @spam.test: hard-bounce since "), std::string::npos)
      << why.out;
  EXPECT_NE(why.out.find(" @spam.test suppressed hard-bounce by bounced.txt\n"), std::string::npos) << why.out;

  // Leaves two of the three imported entries, Gone and ann, which is the number the export
  // reports.
  EXPECT_EQ(Suppress({"remove", "@spam.test"}).exitCode, 0);
  EXPECT_NE(Suppress({"why", "joe@spam.test"}).out.find("joe@spam.test is not suppressed.\n"), std::string::npos);
  EXPECT_EQ(Suppress({"export", "out.csv"}).out, "Exported 2 entries to out.csv.\n");
  const std::string exported = CaptureServer::ReadFile(folder_ / "out.csv");
  // Takes the first line with its line end. If there were no line end, npos + 1 would wrap to 0
  // and the empty result would fail the comparison.
  EXPECT_EQ(exported.substr(0, exported.find('\n') + 1), "entry,reason,source,first_time,last_time\r\n");
  // The leading line end ties the match to the start of a row. The reason "imported" is what an
  // import without --reason records.
  EXPECT_NE(exported.find("\r\nann@x.test,imported,contacts.csv,"), std::string::npos) << exported;
  // A second export to the same name must be refused and leave the first file as it was.
  const Outcome again = Suppress({"export", "out.csv"});
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_EQ(CaptureServer::ReadFile(folder_ / "out.csv"), exported);

  const Outcome usage = Suppress({"add"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("Usage: corvane suppress list"), std::string::npos);
}

}  // namespace
