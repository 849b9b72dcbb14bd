#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/ConfigFile.h"
#include "app/cli/UsageError.h"

namespace {

using Args = std::vector<std::string>;

}  // namespace

// Names as on the command line, with or without "--"; blanks around names and values and the
// comments and blank lines say nothing; a value may hold "=" and blanks.
TEST(ConfigFile, SettingsBecomeTheCommandLinesArguments) {
  const std::string text =
      "# defaults for the newsletter\r\n"
      "from = news@example.net\r\n"
      "\n"
      "  --subject =  Winter offers = 20% off  \n"
      "message-id\n"
      "attach = a.pdf\n"
      "attach=b.pdf";
  EXPECT_EQ(ConfigArguments(text, "c.conf"), (Args{"--from", "news@example.net", "--subject", "Winter offers = 20% off",
                                                  "--message-id", "--attach", "a.pdf", "--attach", "b.pdf"}));
}

TEST(ConfigFile, RefusesWhatTheCommandWouldNotTakeAndEveryPassword) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"from = a@b.test\nfrobnicate = 1\n", "c.conf line 2: '--frobnicate' is no option of corvane send"},
      {"password = hunter2\n", "c.conf line 1: a password is never kept in the configuration file; give it with "
                               "--password-file, CORVANE_PASSWORD or at the prompt"},
      {"smtp-password=x\n", "c.conf line 1: a password is never kept"},
      {"oauth2-token = abc\n", "c.conf line 1: a password is never kept"},
      {"message-id = yes\n", "c.conf line 1: --message-id takes no value"},
      {"\n\nfrom\n", "c.conf line 3: --from needs a value"},
      {"config = other.conf\n", "c.conf line 1: '--config' is no option of corvane send"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ConfigArguments(c.text, "c.conf");
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& refusal) {
      EXPECT_TRUE(refusal.Message().starts_with(c.message)) << refusal.Message();
    }
  }
}

// A file for the password is a file name, not a secret.
TEST(ConfigFile, APasswordFileIsAllowed) {
  EXPECT_EQ(ConfigArguments("password-file = /etc/corvane/secret\n", "c.conf"),
            (Args{"--password-file", "/etc/corvane/secret"}));
}

// The command line wins, a repeatable option's values too.
TEST(ConfigFile, TheCommandLineWins) {
  const auto merged = WithCommandLine({{"--from", "a@x.test"}, {"--attach", "a.pdf"}, {"--message-id", ""}},
                                      {{"--from", "b@x.test"}, {"--attach", "c.pdf"}});
  EXPECT_EQ(merged, (std::map<std::string, std::string>{{"--from", "b@x.test"}, {"--attach", "c.pdf"}, {"--message-id", ""}}));
}
