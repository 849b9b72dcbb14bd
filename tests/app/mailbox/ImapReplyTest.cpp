// The readers of what an IMAP server answers, on the forms servers really send.
#include <gtest/gtest.h>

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

TEST(ImapReply, ExistsIsTheLastCountAndNotTheRecentOne) {
  EXPECT_EQ(imapreply::Exists("* FLAGS (\\Seen)\r\n* 4000 EXISTS\r\n* 12 RECENT\r\n"), 4000u);
  EXPECT_EQ(imapreply::Exists("* 3 EXISTS\r\n* 4 EXISTS\r\n"), 4u);
  EXPECT_EQ(imapreply::Exists("* OK [UIDVALIDITY 5] valid\r\n"), 0u);
}

}  // namespace
