// The IMAP and POP3 mailboxes against a private Dovecot: what is read stays as it was, what is put
// aside goes where it should and nowhere else, and a login is never sent where it should not be.
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/mailbox/CurlSession.h"
#include "app/mailbox/ImapMailbox.h"
#include "app/mailbox/MailboxError.h"
#include "app/mailbox/MailboxSource.h"
#include "support/DovecotInstance.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

namespace {

// A planted message, as sent over the wire (CRLF) or as Dovecot may keep a copy (LF).
std::string Message(const std::string& subject, const std::string& lineEnd = "\r\n") {
  return "From: postmaster@example.test" + lineEnd + "To: sender@example.test" + lineEnd + "Subject: " + subject +
         lineEnd + "Message-ID: <" + subject + "@example.test>" + lineEnd + lineEnd + "The text of " + subject + "." +
         lineEnd;
}

class RemoteMailboxTest : public ::testing::Test {
protected:
  void Start(const std::string& options = {}) {
    if (!DovecotInstance::Available()) GTEST_SKIP() << "Dovecot is not installed (dovecot-imapd, dovecot-pop3d)";
    dovecot_ = std::make_unique<DovecotInstance>(options);
    if (!dovecot_->Ready()) GTEST_SKIP() << "Dovecot cannot run here: " << dovecot_->StartLog();
    // An unread message, a read one and a flagged one: their flags must survive every test.
    dovecot_->Plant("m1", "", Message("m1"));
    dovecot_->Plant("m2", "S", Message("m2"));
    dovecot_->Plant("m3", "F", Message("m3"));
  }
  int Port(const std::string& scheme) const {
    return scheme == "imaps"   ? dovecot_->ImapsPort()
           : scheme == "imap"  ? dovecot_->ImapPort()
           : scheme == "pop3s" ? dovecot_->Pop3sPort()
                               : dovecot_->Pop3Port();
  }
  TRemoteMailboxSettings Settings(const std::string& scheme, const std::string& host = "localhost") const {
    TRemoteMailboxSettings settings;
    settings.url = scheme + "://" + host + ":" + std::to_string(Port(scheme)) + (scheme.rfind("imap", 0) == 0 ? "/INBOX" : "");
    settings.user = dovecot_->User();
    settings.password = dovecot_->Password();
    settings.caFile = TestCertificates::Get().CaFile();
    settings.timeout = std::chrono::seconds(10);
    return settings;
  }
  // Settings that log in with `token` instead of the password.
  TRemoteMailboxSettings TokenSettings(const std::string& scheme, const std::string& token) const {
    auto settings = Settings(scheme);
    settings.password.clear();
    settings.oauthToken = token;
    return settings;
  }
  // Opening with `settings` fails (`taken` says what it would have taken): the error names each of
  // `named` and none of `secrets`.
  static void ExpectRefused(const TRemoteMailboxSettings& settings, const std::string& taken,
                            const std::vector<std::string>& named, const std::vector<std::string>& secrets = {}) {
    try {
      OpenRemoteMailbox(settings);
      ADD_FAILURE() << taken;
    } catch (const EMailboxError& error) {
      const std::string message = error.what();
      for (const std::string& piece : named) EXPECT_NE(message.find(piece), std::string::npos) << message;
      for (const std::string& secret : secrets) EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
  }
  // The id of the message with `subject`.
  static std::string IdOf(TMailboxSource& source, const std::string& subject) {
    for (const auto& id : source.MessageIds())
      if (source.Fetch(id) == Message(subject)) return id;
    ADD_FAILURE() << "no message " << subject;
    return {};
  }

  std::unique_ptr<DovecotInstance> dovecot_;
};

TEST_F(RemoteMailboxTest, ListsAndFetchesEveryMessageWithoutChangingAFlag) {
  Start();
  const auto before = dovecot_->Messages();
  for (const std::string scheme : {"imaps", "pop3s", "imap", "pop3"}) {
    SCOPED_TRACE(scheme);
    // Plain only to a loopback address, as the URL names it.
    auto source = OpenRemoteMailbox(Settings(scheme, scheme.back() == 's' ? "localhost" : "127.0.0.1"));
    const auto ids = source->MessageIds();
    ASSERT_EQ(ids.size(), 3u);
    std::set<std::string> fetched;
    for (const auto& id : ids) fetched.insert(source->Fetch(id).value());
    EXPECT_EQ(fetched, (std::set<std::string>{Message("m1"), Message("m2"), Message("m3")}));
    source->Close();
    EXPECT_EQ(dovecot_->Messages(), before);
  }
}

TEST_F(RemoteMailboxTest, ImapPutsAsideOnlyThatMessageIntoACreatedFolder) {
  // "prefix": every folder under "INBOX." (Dovecot keeps INBOX.Corvane.Processed in the same
  // Maildir folder; a Corvane.Processed outside the prefix would be refused).
  for (const std::string options : {"", "nomove", "prefix"}) {
    SCOPED_TRACE(options.empty() ? "with MOVE" : options);
    Start(options);
    auto source = OpenRemoteMailbox(Settings("imaps"));
    const std::string id = IdOf(*source, "m2");
    source->PutAside(id);
    // Still readable afterwards: the mailbox is examined again, not left open for writing.
    EXPECT_EQ(source->Fetch(IdOf(*source, "m3")), Message("m3"));
    source->Close();
    EXPECT_EQ(dovecot_->Contents(".Corvane.Processed"), std::set<std::string>{Message("m2", "\n")});
    EXPECT_EQ(dovecot_->Messages(), (std::map<std::string, std::string>{{"m1", ""}, {"m3", "F"}}));
  }
}

TEST_F(RemoteMailboxTest, ImapListsEveryMessageOfALargeMailboxAndPutsABatchAsideTogether) {
  for (const std::string options : {"", "nomove"}) {
    SCOPED_TRACE(options.empty() ? "with MOVE" : "with COPY, STORE and UID EXPUNGE");
    Start(options);
    // More UIDs than one reply line libcurl keeps whole (16 KB) could hold.
    constexpr std::size_t kMessages = 4000;
    for (std::size_t i = 4; i <= kMessages; ++i) dovecot_->Plant("m" + std::to_string(i), "", Message("m" + std::to_string(i)));
    auto source = OpenRemoteMailbox(Settings("imap"));
    const std::vector<std::string> ids = source->MessageIds();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), kMessages);
    ASSERT_EQ(ids.size(), kMessages);
    // More than one command moves, in runs of UIDs and UIDs apart, out of order.
    std::vector<std::string> batch = {ids[3999], ids[0]};
    for (std::size_t i = 2; i < 250; ++i) batch.push_back(ids[i]);
    std::set<std::string> putAside;
    for (const std::string& id : batch) {
      std::string text = source->Fetch(id).value();
      std::erase(text, '\r');
      putAside.insert(text);
    }
    source->PutAsideAll(batch);
    source->Close();
    EXPECT_EQ(dovecot_->Contents(".Corvane.Processed"), putAside);
    EXPECT_EQ(dovecot_->Messages().size(), kMessages - batch.size());
  }
}

TEST_F(RemoteMailboxTest, ImapFindsAnExistingFolderAndRefusesAnIdThatIsNoUid) {
  Start();
  dovecot_->AddFolder(".Corvane.Processed");
  auto source = OpenRemoteMailbox(Settings("imaps"));
  source->PutAside(IdOf(*source, "m1"));
  EXPECT_THROW(source->PutAside("1\r\nA1 DELETE INBOX"), EMailboxError);  // no command from an id
  source->Close();
  EXPECT_EQ(dovecot_->Contents(".Corvane.Processed"), std::set<std::string>{Message("m1", "\n")});
}

// Another client moves a listed message away: it is gone, the server having none under its UID,
// and the session, whose connection libcurl drops then, reads and puts aside the rest on a new one.
TEST_F(RemoteMailboxTest, ImapFindsAMessageMovedAwayMeanwhileGoneAndReadsOn) {
  for (const std::string options : {"", "nomove"}) {
    SCOPED_TRACE(options.empty() ? "with MOVE and QRESYNC" : options);
    Start(options);
    auto source = OpenRemoteMailbox(Settings("imaps"));
    const std::vector<std::string> ids = source->MessageIds();
    ASSERT_EQ(ids.size(), 3u);
    {
      auto other = OpenRemoteMailbox(Settings("imaps"));
      other->PutAside(ids[1]);
      other->Close();
    }
    EXPECT_EQ(source->Fetch(ids[1]), std::nullopt);
    EXPECT_EQ(source->Fetch("999"), std::nullopt);  // and one never there
    EXPECT_EQ(source->Fetch(ids[2]), Message("m3"));
    source->PutAsideAll({ids[1], ids[2]});
    source->Close();
    EXPECT_EQ(dovecot_->Contents(".Corvane.Processed"), (std::set<std::string>{Message("m2", "\n"), Message("m3", "\n")}));
    EXPECT_EQ(dovecot_->Messages(), (std::map<std::string, std::string>{{"m1", ""}}));
  }
}

TEST_F(RemoteMailboxTest, Pop3DeletesOnlyAtCloseAndNothingWhenTheSessionIsCut) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "cut");
    Start();
    {
      auto source = OpenRemoteMailbox(Settings("pop3s"));
      source->PutAside(IdOf(*source, "m2"));
      EXPECT_EQ(dovecot_->Messages().size(), 3u);  // DELE alone deletes nothing yet
      if (closed) source->Close();
    }
    EXPECT_EQ(dovecot_->Messages().count("m2"), closed ? 0u : 1u);
    EXPECT_EQ(dovecot_->Messages().size(), closed ? 2u : 3u);
  }
}

// Dovecot, as most servers, does not lock the mailbox for a POP3 session: another client deletes
// a listed message, which the server then refuses; a new session's listing no longer has it, so it
// is gone, and the rest is read and deleted on that session.
TEST_F(RemoteMailboxTest, Pop3FindsAMessageDeletedMeanwhileGoneAndReadsOn) {
  Start();
  auto source = OpenRemoteMailbox(Settings("pop3s"));
  const std::vector<std::string> ids = source->MessageIds();
  ASSERT_EQ(ids.size(), 3u);
  {
    auto other = OpenRemoteMailbox(Settings("imaps"));
    other->PutAside(IdOf(*other, "m2"));
    other->Close();
  }
  EXPECT_EQ(source->Fetch(ids[0]), Message("m1"));
  EXPECT_EQ(source->Fetch(ids[1]), std::nullopt);
  EXPECT_EQ(source->Fetch(ids[2]), Message("m3"));
  source->PutAside(ids[2]);
  source->Close();
  EXPECT_EQ(dovecot_->Messages(), (std::map<std::string, std::string>{{"m1", ""}}));
}

// A message the server refuses but a new session still lists is no gone one: the fetch fails with
// the server's words.
TEST(RemoteMailboxRefusalTest, APop3MessageRefusedButStillListedFailsTheFetch) {
  using namespace scripted;
  const std::string capabilities = "+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n";
  const std::vector<Step> login = {Send("+OK ready\r\n"), ExpectLine(), Send(capabilities), ExpectLine(),
                                   Send("+OK\r\n"),         ExpectLine(), Send("+OK\r\n")};
  std::vector<Step> script = login;
  for (const Step& step : {ExpectLine(), Send(capabilities), ExpectLine(), Send("+OK\r\n1 m1\r\n.\r\n"), ExpectLine(),
                           Send("-ERR [SYS/TEMP] cannot read it now\r\n"), ExpectLine(), Send("+OK bye\r\n"), Close(),
                           Accept()})
    script.push_back(step);
  script.insert(script.end(), login.begin(), login.end());
  for (const Step& step : {ExpectLine(), Send("+OK\r\n1 m1\r\n.\r\n"), StaySilent()}) script.push_back(step);
  ScriptedServer server(script);
  TRemoteMailboxSettings settings;
  settings.url = "pop3://127.0.0.1:" + std::to_string(server.Port());
  settings.user = "corvane";
  settings.password = "secret";
  settings.timeout = std::chrono::seconds(5);
  auto source = OpenRemoteMailbox(settings);
  try {
    source->Fetch("m1");
    ADD_FAILURE() << "a refused message was taken for a gone one";
  } catch (const EMailboxError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot read it now"), std::string::npos) << error.what();
  }
  source.reset();
  server.Finish();
  const std::string received = server.Received();
  EXPECT_NE(received.find("UIDL\r\n", received.find("QUIT\r\n")), std::string::npos) << received;  // listed anew
}

TEST_F(RemoteMailboxTest, AWrongPasswordFailsNamingTheServerButNotThePassword) {
  Start();
  for (const std::string scheme : {"imaps", "pop3s"}) {
    SCOPED_TRACE(scheme);
    auto settings = Settings(scheme);
    settings.password = "wrong-" + dovecot_->Password();
    // "uthentication failed": the server's words.
    ExpectRefused(settings, "logged in with a wrong password",
                  {"localhost:" + std::to_string(Port(scheme)), "uthentication failed"}, {settings.password});
  }
}

// The server checks the token itself (a JWT under a key of its own), so a token it refuses is
// refused at the login, as a provider's would be.
struct TokenCase {
  const char* options;
  const char* method;  // what libcurl picks among what the server offers
};
constexpr TokenCase kTokenCases[] = {{"xoauth2", "XOAUTH2"}, {"oauth2", "OAUTHBEARER"}};

TEST_F(RemoteMailboxTest, ABearerTokenLogsInAndReadsOverImapAndPop3) {
  for (const TokenCase& c : kTokenCases) {
    Start(c.options);
    for (const std::string scheme : {"imaps", "pop3s"}) {
      SCOPED_TRACE(std::string(c.options) + " " + scheme);
      auto source = OpenRemoteMailbox(TokenSettings(scheme, dovecot_->OAuthToken()));
      EXPECT_EQ(source->Fetch(IdOf(*source, "m3")), Message("m3"));
      source->Close();
      const std::string login = scheme.substr(0, 4) + "-login: Info: Login: user=<corvane>, method=" + c.method + ",";
      EXPECT_NE(dovecot_->Log().find(login), std::string::npos) << dovecot_->Log();
    }
  }
}

TEST_F(RemoteMailboxTest, ABadTokenFailsNamingTheServerButNotTheToken) {
  for (const TokenCase& c : kTokenCases) {
    Start(c.options);
    for (const std::string scheme : {"imaps", "pop3s"}) {
      SCOPED_TRACE(std::string(c.options) + " " + scheme);
      // A well-formed token under another signature: one the server reads, then refuses.
      const std::string token = dovecot_->OAuthToken();
      const std::string signature = token.substr(token.rfind('.') + 1);
      const std::string bad = token.substr(0, token.rfind('.') + 1) + std::string(signature.rbegin(), signature.rend());
      ExpectRefused(TokenSettings(scheme, bad), "logged in with a bad token",
                    {"localhost:" + std::to_string(Port(scheme)) + ": connecting and logging in failed"},
                    {bad, signature, token.substr(0, token.find('.'))});
      EXPECT_NE(dovecot_->Log().find("Incorrect JWT signature"), std::string::npos) << dovecot_->Log();
    }
  }
}

TEST_F(RemoteMailboxTest, AnUntrustedCertificateFailsUnlessTheCaFileOrNoVerifyTakesIt) {
  Start();
  struct Case {
    const char* name;
    bool caFile;
    bool noVerify;
    bool opens;
  };
  for (const Case& c : {Case{"system roots only", false, false, false}, Case{"caFile", true, false, true},
                        Case{"no verification", false, true, true}}) {
    for (const std::string scheme : {"imaps", "pop3s"}) {
      SCOPED_TRACE(std::string(c.name) + " " + scheme);
      auto settings = Settings(scheme);
      if (!c.caFile) settings.caFile.clear();
      settings.tlsNoVerify = c.noVerify;
      if (c.opens) {
        EXPECT_EQ(OpenRemoteMailbox(settings)->MessageIds().size(), 3u);
      } else {
        ExpectRefused(settings, "an untrusted certificate was taken", {"certificate"});
      }
    }
  }
}

TEST_F(RemoteMailboxTest, PlainToAnotherHostIsRefusedBeforeTheLoginWithoutStartTls) {
  Start("notls");
  // This machine under a name that is not "localhost": as far as the URL says, another host.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  addrinfo* found = nullptr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) GTEST_SKIP() << "this machine's name does not resolve";
  const bool loopback = (ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr) >> 24) == 127;
  ::freeaddrinfo(found);
  if (!loopback) GTEST_SKIP() << "this machine's name is not on the loopback interface";
  for (const std::string scheme : {"imap", "pop3"}) {
    SCOPED_TRACE(scheme);
    ExpectRefused(Settings(scheme, name), "logged in without TLS", {"STARTTLS"});
  }
  // The server saw no login at all (it logs each attempt of its passwd-file).
  EXPECT_EQ(dovecot_->Log().find("passwd-file"), std::string::npos) << dovecot_->Log();
  EXPECT_EQ(OpenRemoteMailbox(Settings("imap", "127.0.0.1"))->MessageIds().size(), 3u);  // plain on loopback
}

TEST(RemoteMailboxUrlTest, PlainIsAllowedOnlyToALoopbackHostAsTyped) {
  for (const auto& [host, loopback] : std::initializer_list<std::pair<const char*, bool>>{
           {"localhost", true}, {"LocalHost", true}, {"127.0.0.1", true}, {"127.200.3.4", true}, {"[::1]", true},
           {"128.0.0.1", false}, {"localhost.example.net", false}, {"mail.example.net", false}, {"[::2]", false},
           {"10.0.0.1", false}})
    EXPECT_EQ(IsLoopbackHost(host), loopback) << host;
}

TEST(RemoteMailboxUrlTest, AUrlIsReadOrRefusedWithoutShowingAPassword) {
  const auto address = ParseMailServerUrl("imap://[::1]/Lists%20and%20more");
  EXPECT_EQ(address.Where(), "[::1]:143");
  EXPECT_EQ(address.path, "Lists and more");
  EXPECT_EQ(ParseMailServerUrl("pop3s://mail.example.net").Where(), "mail.example.net:995");
  for (const std::string url : {"imaps://user:s3cret@mail.example.net/INBOX", "https://user:s3cret@mail.example.net/",
                                "imaps://user:s3cret@[bad/INBOX"}) {
    try {
      ParseMailServerUrl(url);
      ADD_FAILURE() << "taken";
    } catch (const EMailboxError& error) {
      EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos) << error.what();
    }
  }
}

TEST(RemoteMailboxBoundsTest, AServerThatNeverAnswersFailsWithinTheTimeout) {
  for (const std::string scheme : {"imap", "pop3"}) {
    SCOPED_TRACE(scheme);
    ScriptedServer silent({scripted::StaySilent()});
    TRemoteMailboxSettings settings;
    settings.url = scheme + "://127.0.0.1:" + std::to_string(silent.Port());
    settings.user = "corvane";
    settings.password = "secret";
    settings.timeout = std::chrono::seconds(1);
    EXPECT_THROW(OpenRemoteMailbox(settings), EMailboxError);
  }
}

}  // namespace
