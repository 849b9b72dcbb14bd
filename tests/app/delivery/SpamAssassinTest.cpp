#include <gtest/gtest.h>

#include <string>

#include "support/app/MailFeatureFixture.h"
#include "app/input/MemoText.h"

using namespace sendtest;

namespace {

class SpamAssassinTest : public MailFeatureFixture {};

// The bundled newsletter (Big5, with its picture) sent with a Message-ID, the page's text and the
// unsubscribe headers, scored by SpamAssassin offline: the rules for a missing Message-ID and for
// a text part that differs from the HTML part stay quiet. One run only, as SpamAssassin starts slowly.
TEST_F(SpamAssassinTest, NewsletterWithTheSettingsTripsNeitherMissingMidNorAltDiff) {
  ASSERT_TRUE(fs::exists("/usr/bin/spamassassin")) << "spamassassin is installed by scripts/lib.sh";
  LocaleGuard big5{LocaleFromName("zh_TW.Big5")};
  StartServer();
  input_.sender = "news@shop.example.test";
  input_.subject = "\xB7s\xAB~\xA4W\xA5\xAB";
  input_.mail.messageId = true;
  input_.mail.textFromHtml = true;
  input_.mail.listUnsubscribe = "https://shop.example.test/unsubscribe?e={{email}}";
  const std::string examples = std::string(CORVANE_SOURCE_DIR) + "/examples";
  input_.addressLines = LoadMemoLines(examples + "/addresses.txt");
  input_.pageLines = LoadMemoLines(examples + "/page.html");
  input_.pageFolder = examples;
  input_.host = "127.0.0.1";
  input_.portText = std::to_string(server_->Port());
  ASSERT_EQ(RunSend(smtp_, extensions_, input_, report_).outcome, SendRunOutcome::AllSent);

  const fs::path mail = server_->Mails().at(0);
  // Its own HOME, so the user preferences it creates land in the scratch folder.
  const std::string report = CommandOutput("HOME='" + folder_.string() + "' spamassassin -t -L < '" + mail.string() +
                                           "' 2>/dev/null");
  ASSERT_NE(report.find("Content analysis details"), std::string::npos) << report;
  EXPECT_EQ(report.find("MISSING_MID"), std::string::npos) << report;
  EXPECT_EQ(report.find("MPART_ALT_DIFF"), std::string::npos) << report;
}

}  // namespace
