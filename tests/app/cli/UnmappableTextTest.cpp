// `corvane send` run as a program in a Big5 or Latin-1 locale with a character written in UTF-8
// into the subject, the sender or the page: the run stops before it connects, naming the field and
// the character, unless --replace-unmappable sends it as "?"; `corvane check` names it as an error.
// The code page's own characters pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EnvironmentGuard.h"
#include "support/app/ProgramRun.h"
#include "support/app/SendFixture.h"
#include "app/cli/ExitCodes.h"

using namespace sendtest;

namespace {

const std::string kGrinning = "\xF0\x9F\x98\x80";     // U+1F600 in UTF-8
const std::string kSharpS = "\xC3\x9F";               // U+00DF in UTF-8
const std::string kWinterSale = "\xA5V\xA9u\xAFS\xBD\xE6";  // 冬季特賣 in Big5

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) (hex += kDigits[c >> 4]) += kDigits[c & 15];
  return hex;
}

class UnmappableText : public SendFixture {};

}  // namespace

TEST_F(UnmappableText, ACharacterTheCodePageCannotHoldIsNamedOrReplaced) {
  const struct {
    const char* locale;
    std::string subject, sender, page;  // empty: the default
    std::string refusal;                // empty: sent
    std::string sent;                   // the mail as Python's email package reads it: the subject, From or page (hex)
  } cases[] = {
      {"zh_TW.Big5", kWinterSale + " " + kGrinning, "", "",
       "the subject has \"" + kGrinning + "\" (U+1F600), which Big5 cannot hold",
       R"("subject": "\u51ac\u5b63\u7279\u8ce3 ?")"},
      {"de_DE.ISO-8859-1", "Gr\xFC" + kSharpS + "e " + kGrinning, "", "",
       "the subject has \"" + kSharpS + "\" (U+00DF) written in UTF-8, not in ISO-8859-1, and \"" + kGrinning +
           "\" (U+1F600), which ISO-8859-1 cannot hold",
       R"("subject": "Gr\u00fc?e ?")"},
      {"zh_TW.Big5", "", "Shop " + kGrinning + " <shop@x.test>", "",
       "the sender has \"" + kGrinning + "\" (U+1F600), which Big5 cannot hold", R"("from": "\"Shop ?\" <shop@x.test>")"},
      {"de_DE.ISO-8859-1", "", "", "<p>" + kWinterSale + " " + kGrinning + "</p>",
       "the page has \"" + kGrinning + "\" (U+1F600), which big5 cannot hold", Hex("<p>" + kWinterSale + " ?</p>")},
      // Big5 has the character; its bytes are UTF-8's all the same.
      {"zh_TW.Big5", "\xE6\x96\xB0 " + kGrinning, "", "",
       "the subject has \"\xE6\x96\xB0\" (U+65B0) written in UTF-8, not in Big5, and \"" + kGrinning +
           "\" (U+1F600), which Big5 cannot hold",
       R"("subject": "? ?")"},
      {"de_DE.UTF-8", kGrinning, kGrinning + " <shop@x.test>", "<p>" + kGrinning + "</p>", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.subject + c.sender + c.page);
    const EnvironmentGuard locale("LC_ALL", c.locale);
    WriteFile(folder_ / "list.txt", "a@x.test\r\n");
    const bool big5Page = !c.page.empty() && c.refusal.find("page") != std::string::npos;
    WritePage("page.html", {big5Page ? "<html><head><meta charset=\"big5\"></head><body>" : "<html><body>",
                            c.page.empty() ? "<p>hello</p>" : c.page, "</body></html>"});
    StartServer();
    std::vector<std::string> args = {"send", "--list", "list.txt", "--page", "page.html",
                                     "--host", "127.0.0.1", "--port", std::to_string(server_->Port())};
    if (!c.subject.empty()) args.insert(args.end(), {"--subject", c.subject});
    if (!c.sender.empty()) args.insert(args.end(), {"--from", c.sender});

    const Outcome stopped = RunProgram(args, folder_);
    if (c.refusal.empty()) {
      EXPECT_EQ(stopped.exitCode, ExitAllSent) << stopped.err;
      EXPECT_NE(ParsedMail(server_->Mails().at(0).string()).find(Hex(kGrinning)), std::string::npos);
      continue;
    }
    EXPECT_EQ(stopped.exitCode, ExitBadInput);
    EXPECT_EQ(stopped.err, "corvane send: " + c.refusal +
                               "; write them in that code page, or pass --replace-unmappable to send each as \"?\"\n");
    EXPECT_TRUE(server_->Mails().empty());
    std::vector<std::string> check = args;
    check[0] = "check";
    const Outcome checked = RunProgram(check, folder_);
    EXPECT_EQ(checked.exitCode, 2);
    EXPECT_NE(checked.out.find("error: " + c.refusal + "; "), std::string::npos) << checked.out;

    args.push_back("--replace-unmappable");
    const Outcome replaced = RunProgram(args, folder_);
    ASSERT_EQ(replaced.exitCode, ExitAllSent) << replaced.err;
    ASSERT_EQ(server_->Mails().size(), 1u);
    const std::string parsed = ParsedMail(server_->Mails()[0].string());
    const std::string mail = CaptureServer::ReadFile(server_->Mails()[0]);
    EXPECT_EQ(mail.find(kGrinning), std::string::npos);
    EXPECT_NE(parsed.find(c.sent), std::string::npos) << parsed;
  }
}
