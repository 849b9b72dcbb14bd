// Addresses outside ASCII. A server that offers SMTPUTF8 takes them as they are, with the
// SMTPUTF8 parameter on MAIL FROM; without it, domains go as IDNA A-labels in the envelope and in
// the From and To headers, and a local part outside ASCII cannot be sent. ASCII runs do not change.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "support/app/CampaignSupport.h"
#include "support/app/SendFixture.h"
#include "app/cli/HeadlessCommand.h"
#include "app/page/InlineImages.h"
#include "app/recipients/InternationalAddress.h"
#include "app/delivery/SendRun.h"
#include "smtp/IdSMTP.h"
#include "support/LocaleGuard.h"

using namespace sendtest;

namespace {

const std::string kBuecher = "b\xC3\xBC" "cher.example";  // "bücher.example" in UTF-8
const std::string kJoerg = "j\xC3\xB6rg@x.test";

class InternationalAddress : public SendRunFixture {
protected:
  SendRunResult Run(const std::vector<std::string>& addresses) {
    input_.sender = "Shop <shop@" + kBuecher + ">";
    return SendRunFixture::Run(addresses);
  }
  static bool Holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

};

}  // namespace

TEST_F(InternationalAddress, WithoutSmtpUtf8DomainsGoAsALabelsAndLocalPartsAreRefused) {
  StartServer();
  const auto result = Run({"Ann <ann@" + kBuecher + ">", kJoerg, "c@x.test"});

  EXPECT_EQ(result.outcome, SendRunOutcome::SendFailed);
  EXPECT_EQ(report_.events, (Events{"count:", "count:1",
                                    "failure:Failed: Address line 2: '" + kJoerg +
                                        "' cannot be sent to this server: its local part is not ASCII, and the "
                                        "server does not offer SMTPUTF8"}));
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 1u);
  const std::string envelope = Envelope(mails[0]);
  EXPECT_TRUE(Holds(envelope, R"("mail_from": "shop@xn--bcher-kva.example")")) << envelope;
  EXPECT_TRUE(Holds(envelope, R"("rcpt_tos": ["ann@xn--bcher-kva.example"])")) << envelope;
  EXPECT_TRUE(Holds(envelope, R"("mail_options": [])")) << envelope;
  const std::string mail = CaptureServer::ReadFile(mails[0]);
  EXPECT_TRUE(Holds(mail, "From: \"Shop\" <shop@xn--bcher-kva.example>\r\n")) << mail;
  EXPECT_TRUE(Holds(mail, "\r\nTo: \"Ann\" <ann@xn--bcher-kva.example>\r\n")) << mail;
}

TEST_F(InternationalAddress, WithSmtpUtf8AddressesGoAsTheyAre) {
  StartServer({}, true);
  const auto result = Run({"Ann <ann@" + kBuecher + ">", kJoerg, "c@x.test"});

  EXPECT_EQ(result.outcome, SendRunOutcome::AllSent) << testing::PrintToString(report_.events);
  const auto mails = server_->Mails();
  ASSERT_EQ(mails.size(), 3u);
  const std::string envelope = Envelope(mails[1]);
  EXPECT_TRUE(Holds(envelope, R"("mail_from": "shop@b\u00fccher.example")")) << envelope;
  EXPECT_TRUE(Holds(envelope, R"("rcpt_tos": ["j\u00f6rg@x.test"])")) << envelope;
  EXPECT_TRUE(Holds(envelope, R"("mail_options": ["SMTPUTF8"])")) << envelope;
  const std::string mail = CaptureServer::ReadFile(mails[0]);
  EXPECT_TRUE(Holds(mail, "From: \"Shop\" <shop@" + kBuecher + ">\r\n")) << mail;
  EXPECT_TRUE(Holds(mail, "\r\nTo: \"Ann\" <ann@" + kBuecher + ">\r\n")) << mail;
}

// A campaign run sends each mail as the plain run would, and goes on: without SMTPUTF8 the domain
// goes as A-labels and the local part outside ASCII is refused without a RCPT; with it, everything
// goes as it is with SMTPUTF8 on MAIL FROM, also when the commands are pipelined. The journal names
// the addresses as the list gives them.
TEST_F(InternationalAddress, ACampaignRunConvertsOrRefusesAsThePlainRunDoes) {
  for (const bool smtpUtf8 : {false, true}) {
    StartServer({}, smtpUtf8);
    WriteFile(folder_ / "list.txt", "ann@" + kBuecher + "\r\n" + kJoerg + "\r\nc@x.test\r\n");
    const fs::path page = WritePage("page.html", {"<p>hi</p>"});
    fs::remove(folder_ / "journal.csv");
    std::ostringstream out, err;
    const int code = RunHeadlessCommand(
        {"send", "--list", (folder_ / "list.txt").string(), "--page", page.string(), "--host", "127.0.0.1", "--port",
         std::to_string(server_->Port()), "--from", "shop@" + kBuecher, "--keep-going", "--journal",
         (folder_ / "journal.csv").string()},
        out, err, false);
    const auto mails = server_->Mails();
    std::vector<std::string> statuses;
    for (const auto& row : campaigntest::JournalRows(folder_ / "journal.csv"))
      if (row.status != "sending" && row.status != "started") statuses.push_back(row.recipients + " " + row.status);
    if (!smtpUtf8) {
      EXPECT_EQ(code, 3) << err.str();
      ASSERT_EQ(mails.size(), 2u);
      EXPECT_TRUE(Holds(Envelope(mails[0]), R"("mail_from": "shop@xn--bcher-kva.example")")) << Envelope(mails[0]);
      EXPECT_TRUE(Holds(Envelope(mails[0]), R"("rcpt_tos": ["ann@xn--bcher-kva.example"])")) << Envelope(mails[0]);
      EXPECT_TRUE(Holds(CaptureServer::ReadFile(mails[0]), "\r\nTo: ann@xn--bcher-kva.example\r\n"));
      EXPECT_EQ(statuses, (std::vector<std::string>{"ann@" + kBuecher + " delivered", kJoerg + " refused",
                                                    "c@x.test delivered"}));
    } else {
      EXPECT_EQ(code, 0) << err.str();
      ASSERT_EQ(mails.size(), 3u);
      EXPECT_TRUE(Holds(Envelope(mails[1]), R"("rcpt_tos": ["j\u00f6rg@x.test"])")) << Envelope(mails[1]);
      EXPECT_TRUE(Holds(Envelope(mails[1]), R"("mail_options": ["SMTPUTF8"])")) << Envelope(mails[1]);
      EXPECT_TRUE(Holds(Envelope(mails[2]), R"("mail_options": ["SMTPUTF8"])")) << Envelope(mails[2]);  // the sender
    }
    server_.reset();
  }
}

// An ASCII run says nothing of SMTPUTF8, offered or not.
TEST_F(InternationalAddress, AsciiAddressesLeaveTheCommandsAsTheyWere) {
  StartServer({}, true);
  input_.host = "127.0.0.1";
  input_.portText = std::to_string(server_->Port());
  input_.sender = "shop@x.test";
  input_.addressLines = {"a@x.test"};
  input_.pageLines = {"<p>hi</p>"};
  EXPECT_EQ(RunSend(smtp_, extensions_, input_, report_).outcome, SendRunOutcome::AllSent);
  EXPECT_TRUE(smtp_.SmtpUtf8Offered());
  ASSERT_EQ(server_->Mails().size(), 1u);
  EXPECT_TRUE(Holds(Envelope(server_->Mails()[0]), R"("mail_options": [])"));
}

TEST(ToAsciiDomain, ConvertsTheDomainFromTheCodePage) {
  const struct {
    const char* locale;
    std::string address;
    std::string converted;  // the address afterwards
    std::optional<std::string> problem;
  } cases[] = {
      {"en_US.UTF-8", "ann@" + kBuecher, "ann@xn--bcher-kva.example", std::nullopt},
      {"en_US.UTF-8", "ann@B\xC3\x9C" "CHER.example", "ann@xn--bcher-kva.example", std::nullopt},
      {"en_US.UTF-8", "ann@x.test", "ann@x.test", std::nullopt},
      {"zh_TW.Big5", "ann@\xA4\xA4\xA4\xE5.tw", "ann@xn--fiq228c.tw", std::nullopt},  // 中文.tw
      {"en_US.UTF-8", kJoerg, kJoerg, "its local part is not ASCII, and the server does not offer SMTPUTF8"},
      {"en_US.UTF-8", "ann@\xFF.example", "ann@\xFF.example", "its domain is no text of the code page UTF-8"},
  };
  for (const auto& c : cases) {
    LocaleGuard locale(LocaleFromName(c.locale));
    std::string address = c.address;
    const std::optional<std::string> problem = ToAsciiDomain(address);
    if (c.problem)
      EXPECT_EQ(problem, c.problem) << c.address;
    else
      EXPECT_EQ(problem, std::nullopt) << c.address;
    EXPECT_EQ(address, c.converted);
  }
}
