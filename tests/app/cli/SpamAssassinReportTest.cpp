// The report `spamassassin -t` appends to a mail, read back: the score, the threshold and each rule
// with a description that goes on over lines; output that holds no report gives none.
#include <gtest/gtest.h>

#include "app/cli/SpamAssassinReport.h"

TEST(SpamAssassinReport, ScoreThresholdAndRulesAreRead) {
  const std::string report =
      "Subject: hello\r\n\r\n<p>hello</p>\r\n"
      "Content analysis details:   (5.1 points, 5.0 required)\n"
      "\n"
      " pts rule name              description\n"
      "---- ---------------------- --------------------------------------------------\n"
      " 0.1 MISSING_MID            Missing Message-Id: header\n"
      " 2.5 MPART_ALT_DIFF         BODY: HTML and text parts are different\n"
      "                            and more\n"
      "-0.0 NO_RELAYS              Informational: message was not relayed via SMTP\n"
      "\n"
      "trailing text that is no rule 9.9 X\n";
  const auto read = ReadSpamAssassinReport(report);
  ASSERT_TRUE(read);
  EXPECT_DOUBLE_EQ(read->score, 5.1);
  EXPECT_DOUBLE_EQ(read->required, 5.0);
  ASSERT_EQ(read->rules.size(), 3u);
  EXPECT_EQ(read->rules[1].name, "MPART_ALT_DIFF");
  EXPECT_DOUBLE_EQ(read->rules[1].points, 2.5);
  EXPECT_EQ(read->rules[1].description, "BODY: HTML and text parts are different and more");
  EXPECT_EQ(read->rules[2].name, "NO_RELAYS");

  for (const std::string broken : {"", "Subject: x\r\n\r\nno report here\n", "Content analysis details:   (many points)\n",
                                   "Content analysis details:   (5.1 points, x required)\n"})
    EXPECT_FALSE(ReadSpamAssassinReport(broken)) << broken;
}
