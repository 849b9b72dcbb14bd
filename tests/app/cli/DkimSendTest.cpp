#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/app/MailFeatureFixture.h"
#include "support/app/ProgramRun.h"
#include "app/cli/HeadlessCommand.h"

using namespace sendtest;

namespace {

const char* const kRsa = "-algorithm rsa -pkeyopt rsa_keygen_bits:2048";
const char* const kEd25519 = "-algorithm ed25519";

// A page with what trips signers: lines that begin with a dot (stuffed on the wire, not in the
// signed bytes), trailing blanks, runs of blanks, empty lines at the end, and an image part.
const std::vector<std::string> kPage = {
    "<html><head><meta charset=\"utf-8\"></head><body>",
    ".a line that begins with a dot",
    "..and two  ",
    "<p>Caf\xC3\xA9 \t prices   from &euro;3</p>",
    "<img src=\"cup.jpg\" alt=\"cup\">",
    "</body></html>",
    "",
    ""};

class DkimSendTest : public MailFeatureFixture {
protected:
  void SetUp() override {
    MailFeatureFixture::SetUp();
    WriteFile(folder_ / "cup.jpg", ImageBytes(3000, 7));
    input_.sender = "News <news@mail.x.test>";
  }
  void SignWith(const fs::path& key) { input_.mail.dkim = {"X.test", "s2024", key.string()}; }
};

// Every mail verifies with dkimpy, for both kinds of key, with the other settings on and off; and
// one changed body byte breaks the signature.
TEST_F(DkimSendTest, EveryMailVerifiesWithRsaAndEd25519) {
  StartServer();
  for (const char* kind : {kRsa, kEd25519}) {
    for (const bool extras : {false, true}) {
      const fs::path key = MakeKey(kind == kRsa ? "rsa" : "ed25519", kind);
      SignWith(key);
      input_.subject = "Caf\xC3\xA9 news \xE2\x98\x95";  // UTF-8, encoded words on the wire
      input_.mail.messageId = extras;
      input_.mail.textFromHtml = extras;
      input_.mail.listUnsubscribe = extras ? "https://x.test/u?e={{email}}" : "";
      const std::size_t before = server_->Mails().size();
      const auto result = Run({"a@x.test", "b@x.test"}, kPage);
      ASSERT_EQ(result.outcome, SendRunOutcome::AllSent) << ::testing::PrintToString(report_.events);

      const auto mails = server_->Mails();
      ASSERT_EQ(mails.size(), before + 2);
      for (std::size_t i = before; i < mails.size(); ++i) {
        EXPECT_EQ(DkimVerdict(mails[i], key), "pass\n") << kind << " extras " << extras;
        const std::string header = HeaderBlock(mails[i]);
        EXPECT_TRUE(header.starts_with("DKIM-Signature: v=1; a=")) << header;
        EXPECT_EQ(header.find("list-unsubscribe:list-unsubscribe-post;") != std::string::npos, extras) << header;
      }
      // The dot-leading lines arrived unstuffed, as they were signed.
      EXPECT_NE(CaptureServer::ReadFile(mails.back()).find("\r\n.a line that begins"), std::string::npos);

      std::string tampered = CaptureServer::ReadFile(mails.back());
      const std::size_t body = tampered.find("\r\n\r\n") + 4;
      const std::size_t byte = tampered.find("Content-Transfer-Encoding", body) + 3;
      tampered[byte] = 'x';
      WriteFile(folder_ / "tampered.eml", tampered);
      EXPECT_NE(DkimVerdict(folder_ / "tampered.eml", key), "pass\n") << kind;
    }
  }
  EXPECT_TRUE(TmpDirIsEmpty());
}

// A campaign run signs each of its mails as the plain run does.
TEST_F(DkimSendTest, ACampaignRunSignsEveryMail) {
  StartServer();
  const fs::path key = MakeKey("ed25519", kEd25519);
  WriteFile(folder_ / "list.txt", "a@x.test\r\nb@x.test\r\n");
  const fs::path page = WritePage("page.html", kPage);
  std::ostringstream out, err;
  const int code = RunHeadlessCommand(
      {"send", "--list", (folder_ / "list.txt").string(), "--page", page.string(), "--host", "127.0.0.1", "--port",
       std::to_string(server_->Port()), "--from", "news@mail.x.test", "--dkim-domain", "x.test", "--dkim-selector",
       "s2024", "--dkim-key", key.string(), "--keep-going"},
      out, err, false);
  EXPECT_EQ(code, ExitAllSent) << err.str();
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 2u);
  for (const auto& mail : mails) EXPECT_EQ(DkimVerdict(mail, key), "pass\n");
}

// Paths on the command line are the caller's: a key named relative to the folder the command was
// started in is found there, though the run works in the page's folder.
TEST_F(DkimSendTest, ARelativeKeyPathIsTakenFromTheStartingFolder) {
  StartServer();
  const fs::path key = MakeKey("ed25519", kEd25519);  // ed25519.pem in the starting folder
  WriteFile(folder_ / "list.txt", "a@x.test\r\n");
  WriteFile(folder_ / "site" / "page.html", "<p>hello</p>\r\n");
  const Outcome run = RunProgram({"send", "--list", "list.txt", "--page", "site/page.html", "--host", "127.0.0.1",
                                  "--port", std::to_string(server_->Port()), "--from", "news@mail.x.test",
                                  "--dkim-domain", "x.test", "--dkim-selector", "s2024", "--dkim-key", "ed25519.pem"},
                                 folder_);
  EXPECT_EQ(run.exitCode, ExitAllSent) << run.err;
  ASSERT_EQ(server_->Mails().size(), 1u);
  EXPECT_EQ(DkimVerdict(server_->Mails()[0], key), "pass\n");
}

// A Big5 subject in a Big5 locale, merged per recipient from a CSV list in Big5.
TEST_F(DkimSendTest, Big5SubjectsAndMergedFieldsVerify) {
  LocaleGuard big5{LocaleFromName("zh_TW.Big5")};
  StartServer();
  for (const char* kind : {kRsa, kEd25519}) {
    const fs::path key = MakeKey(kind == kRsa ? "rsa" : "ed25519", kind);
    SignWith(key);
    input_.subject = "\xB7s\xAB~ {{name}}";  // "new product" and the name
    input_.mail.listFormat = ListFormat::Csv;
    input_.mail.textFromHtml = true;
    const std::size_t before = server_->Mails().size();
    const auto result = Run({"email,name", "a@x.test,\xA4\xFD\xA4\x70\xA9\xFA", "b@x.test,\xB3\xAF\xAC\xFC\xC4\x52"},
                            {"<html><head><meta charset=\"big5\"></head><body>", "<p>{{name}} \xB1z\xA6n</p>",
                             ".{{name}}", "</body></html>"});
    ASSERT_EQ(result.outcome, SendRunOutcome::AllSent) << ::testing::PrintToString(report_.events);
    const auto mails = server_->Mails();
    ASSERT_EQ(mails.size(), before + 2);
    for (std::size_t i = before; i < mails.size(); ++i) EXPECT_EQ(DkimVerdict(mails[i], key), "pass\n") << kind;
  }
}

// Refused before a connection is opened: nothing reaches the server.
TEST_F(DkimSendTest, UnusableKeysAndDomainsAreRefusedBeforeConnecting) {
  StartServer();
  const fs::path weak = MakeKey("weak", "-algorithm rsa -pkeyopt rsa_keygen_bits:1024");
  const fs::path ec = MakeKey("ec", "-algorithm ec -pkeyopt ec_paramgen_curve:P-256");
  const fs::path good = MakeKey("good", kEd25519);
  WriteFile(folder_ / "page.html", "<html></html>\r\n");
  const struct {
    std::string sender;
    fs::path key;
    std::string error;
  } cases[] = {
      {"news@x.test", weak, "The DKIM key " + weak.string() + " is RSA of 1024 bits, too weak: DKIM keys need 2048 bits or more"},
      {"news@x.test", ec, "The DKIM key " + ec.string() + " is neither RSA nor Ed25519; DKIM signs with RSA (2048 bits or more) or Ed25519"},
      {"news@x.test", folder_ / "none.pem", "Cannot read the DKIM key " + (folder_ / "none.pem").string() + ": No such file or directory"},
      {"news@x.test", folder_ / "page.html", "Cannot read the DKIM key " + (folder_ / "page.html").string() + ": not an unprotected PEM private key"},
      {"news@notx.test", good, "The sender's domain 'notx.test' is neither the DKIM domain 'x.test' nor a subdomain of it"},
      {"news@test", good, "The sender's domain 'test' is neither the DKIM domain 'x.test' nor a subdomain of it"},
  };
  for (const auto& c : cases) {
    report_.events.clear();
    input_.sender = c.sender;
    SignWith(c.key);
    const auto result = Run({"a@x.test"}, kPage);
    EXPECT_EQ(result.outcome, SendRunOutcome::BadInput);
    EXPECT_EQ(report_.events, (Events{"count:", "error:" + c.error}));
  }
  EXPECT_TRUE(server_->Mails().empty());
}

}  // namespace
