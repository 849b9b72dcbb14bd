// The readers of what an IMAP server answers, on the forms servers really send.
#include <gtest/gtest.h>

#include <optional>

#include "app/mailbox/ImapMailbox.h"
#include "app/mailbox/MailboxError.h"

namespace {

TEST(ImapReply, FetchedUidsTakesEachMessagesUidWhereverItStands) {
  const struct {
    const char* lines;
    std::vector<std::string> uids;
  } cases[] = {
      {"* 1 FETCH (UID 7)\r\n* 2 FETCH (UID 4294967295)\r\n", {"7", "4294967295"}},
      {"* 3 FETCH (FLAGS (\\Seen \\Flagged) UID 12)\r\n* 4 fetch (uid 13 FLAGS ())\n", {"12", "13"}},
      {"* 5 EXISTS\r\n* 1 EXPUNGE\r\n* OK [UIDNEXT 9] next\r\nA5 OK done\r\n", {}},
      {"* 6 FETCH (FLAGS (\\Seen))\r\n", {}},  // unsolicited: no UID, nothing listed
  };
  for (const auto& c : cases) EXPECT_EQ(imapreply::FetchedUids(c.lines), c.uids) << c.lines;
  EXPECT_THROW(imapreply::FetchedUids("* 1 FETCH (UID 1;DELETE)\r\n"), EMailboxError);
}

TEST(ImapReply, CapabilitiesAndEnabledExtensionsAreWholeWords) {
  EXPECT_TRUE(imapreply::HasCapability("* CAPABILITY IMAP4rev1 MOVE QRESYNC\r\n", "QRESYNC"));
  EXPECT_FALSE(imapreply::HasCapability("* CAPABILITY IMAP4rev1 MOVEX\r\n", "MOVE"));
  EXPECT_TRUE(imapreply::Enabled("* ENABLED condstore qresync\r\nA3 OK Enabled.\r\n", "QRESYNC"));
  // Not enabled: the server answered nothing of it, or only listed it.
  EXPECT_FALSE(imapreply::Enabled("* ENABLED\r\nA3 OK Enabled.\r\n", "QRESYNC"));
  EXPECT_FALSE(imapreply::Enabled("* CAPABILITY QRESYNC\r\n", "QRESYNC"));
}

TEST(ImapReply, NoSuchMessageOnlyWhenTheServerSaysSo) {
  const struct {
    const char* lines;
    bool gone;
  } cases[] = {
      {"A9 OK Fetch completed.\r\n", true},  // a UID never there
      {"* 2 FETCH (UID 2 BODY[] NIL)\r\n", true},  // expunged by another session (Dovecot)
      {"A9 NO [EXPUNGEISSUED] Some messages were already expunged\r\n", true},
      {"A9 NO [UNAVAILABLE] try again later\r\n", false},
      {"A9 BAD Error in IMAP command\r\n", false},
      {"* BYE shutting down\r\n", false},
      {"* 2 FETCH (UID 2 FLAGS (\\Seen))\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(imapreply::NoSuchMessage(c.lines), c.gone) << c.lines;
}

TEST(ImapReply, ExistsIsTheLastCountAndNotTheRecentOne) {
  EXPECT_EQ(imapreply::Exists("* FLAGS (\\Seen)\r\n* 4000 EXISTS\r\n* 12 RECENT\r\n"), 4000u);
  EXPECT_EQ(imapreply::Exists("* 3 EXISTS\r\n* 4 EXISTS\r\n"), 4u);
  EXPECT_EQ(imapreply::Exists("* OK [UIDVALIDITY 5] valid\r\n"), 0u);
}

TEST(ImapReply, NamespaceGivesThePersonalPrefixAndSeparator) {
  struct Case {
    const char* reply;
    std::optional<imapreply::TImapNamespace> personal;
  };
  using N = imapreply::TImapNamespace;
  for (const Case& c : {
           Case{"* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n", N{"", "/"}},
           Case{"* NAMESPACE ((\"INBOX.\" \".\")) NIL NIL\r\nA4 OK done\r\n", N{"INBOX.", "."}},
           // The first of several personal namespaces, with an extension after it.
           Case{"* namespace ((\"\" \"/\" \"X-PARAM\" (\"F\"))(\"#mh/\" \"/\")) ((\"~\" \"/\")) NIL", N{"", "/"}},
           Case{"* NAMESPACE ((\"Mail\\\\\" \"\\\\\")) NIL NIL", N{"Mail\\", "\\"}},
           Case{"* NAMESPACE ((\"\" NIL)) NIL NIL", N{"", ""}},
           // No personal namespace, none at all, or one that cannot be read: the LIST separator serves.
           Case{"* NAMESPACE NIL ((\"Other.\" \".\")) NIL", std::nullopt},
           Case{"* OK fine\r\n", std::nullopt},
           Case{"* NAMESPACE (({6}\r\nINBOX. \".\")) NIL NIL", std::nullopt},
           Case{"* NAMESPACE ((\"INBOX.\" \"..\")) NIL NIL", std::nullopt},
           Case{"* NAMESPACE ((\"IN\rBOX.\" \".\")) NIL NIL", std::nullopt},  // no CR inside a quoted string
           Case{"* NAMESPACE ((\"INBOX.", std::nullopt},
       }) {
    SCOPED_TRACE(c.reply);
    const auto personal = imapreply::PersonalNamespace(c.reply);
    ASSERT_EQ(personal.has_value(), c.personal.has_value());
    if (personal) {
      EXPECT_EQ(personal->prefix, c.personal->prefix);
      EXPECT_EQ(personal->separator, c.personal->separator);
    }
  }
}

}  // namespace
