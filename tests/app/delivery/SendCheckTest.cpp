/*
 * Feeds small pages and address lists to CheckSend and compares the findings that come back; the
 * tests here start no server. Each case begins with input that has every optional header and the
 * text part set, then its own settings take away or change what the case is about, so an unrelated
 * finding cannot hide the expected one. The first test goes through a table with one expected
 * finding per row, the second pins the order of findings and the size estimate. Image files are
 * written to the fixture's folder, which the cases of a test share, while the input is built anew
 * for each.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/app/SendFixture.h"
#include "app/delivery/SendCheck.h"

using namespace sendtest;

namespace {

// Every setting that mends a finding of what receivers see, so that a case shows only its own.
void Mended(SendRunInput& input) {
  input.mail.textFromHtml = true;
  input.mail.messageId = true;
  // {{email}} can be filled for plain lists as well as for the CSV case, whose header has an email
  // column, so the URL adds no unknown-field finding.
  input.mail.listUnsubscribe = "https://example.com/u?e={{email}}";
  input.mail.dkim = {"localhost", "s1", "key.pem"};
}

struct CheckCase {
  const char* name;
  std::vector<std::string> page;
  std::vector<std::string> list;
  // May also write files the page needs, since it runs before CheckSend reads anything. Left empty
  // where the mended input serves as it is.
  std::function<void(SendRunInput&)> settings;  // after Mended
  // Also the exit status expected for the whole case, so no other finding may be worse than this
  // one.
  CheckSeverity severity;
  std::string text;    // a piece of the finding's text; empty: no finding worse than a note
  std::string remedy;  // the finding's remedy
};

class SendCheck : public SendFixture {
protected:
  std::vector<CheckFinding> Check(const CheckCase& c) {
    SendRunInput input;
    Mended(input);
    for (const auto& line : c.page) input.pageLines.Add(line);
    for (const auto& line : c.list) input.addressLines.Add(line);
    input.pageFolder = folder_.string();
    // Comes last so that a case can override what Mended set. Calling an empty std::function would
    // throw, hence the test.
    if (c.settings) c.settings(input);
    return CheckSend(input);
  }
};

// One line per finding, the severity's number before the text, for the messages of failed
// expectations.
std::string Describe(const std::vector<CheckFinding>& findings) {
  std::string text;
  for (const CheckFinding& f : findings) text += std::to_string(static_cast<int>(f.severity)) + " " + f.text + "\n";
  return text;
}

// The length is given because the bytes hold NULs, at which a plain literal would end. Width and
// height are little-endian: 40 00 is 64, 20 00 is 32.
const std::string kSmallGif = std::string("GIF89a\x40\0\x20\0", 10);  // 64 by 32 pixels
const std::string kAltImage = R"(<p><img src="logo.gif" alt="Logo"></p>)";

}  // namespace

// One small fixture per finding: each shows its finding with its severity and remedy, and the
// fixtures that should find nothing find nothing worse than a note.
TEST_F(SendCheck, EachFixtureShowsItsFinding) {
  // Must exist before the loop: a case naming a file that is not there would get the error of the
  // missing image instead.
  WriteFile(folder_ / "logo.gif", kSmallGif + ImageBytes(100, 1));
  // 1100 * 1024 bytes and a four-byte JPEG start, which the finding rounds to 1100 KB.
  WriteFile(folder_ / "big.jpg", "\xff\xd8\xff\xe0" + ImageBytes(1100 * 1024, 2));
  const CheckCase cases[] = {
      {"a clean mail", {kAltImage}, {"a@x.test", "b@x.test"}, {}, CheckSeverity::Note, "", ""},
      {"links that are not local", {R"(<a href="https://x.test/">, <a href="#top">, <a href="mailto:a@x.test">)",
                                     R"(<a href="{{url}}">, <a href="//cdn.x.test/a">)"},
       {"a@x.test"}, {}, CheckSeverity::Note, "", ""},
      {"an image without alt", {R"(<img src="logo.gif">)"}, {"a@x.test"}, {}, CheckSeverity::Warning,
       "the image 'logo.gif' has no alt text", ""},
      {"a file: link", {R"(<a href="file:///C:/prices.pdf">prices</a>)"}, {"a@x.test"}, {}, CheckSeverity::Error,
       "the link 'file:///C:/prices.pdf' points at a file on this machine", ""},
      {"a relative link", {R"(<a href="prices.pdf">prices</a>)"}, {"a@x.test"}, {}, CheckSeverity::Error,
       "the link 'prices.pdf' points at a file", ""},
      {"a page Gmail clips", {"<p>" + std::string(110 * 1024, 'x') + "</p>"}, {"a@x.test"}, {},
       CheckSeverity::Warning, "of HTML: Gmail clips", ""},
      {"an image over 1 MB", {R"(<img src="big.jpg" alt="">)"}, {"a@x.test"}, {}, CheckSeverity::Warning,
       "the image 'big.jpg' is 1100 KB: every mail carries it", ""},
      {"an address twice", {kAltImage}, {"a@x.test", "b@x.test, A@x.test"}, {}, CheckSeverity::Warning,
       "line 2: A@x.test is on line 1 already", ""},
      {"no address", {kAltImage}, {"a@x.test", "not-an-address"}, {}, CheckSeverity::Error,
       "line 2: 'not-an-address' cannot be an address", ""},
      {"a merge field no column fills", {"<p>{{name}}</p>"}, {"email,city", "a@x.test,Bern"},
       [](SendRunInput& input) { input.mail.listFormat = ListFormat::Csv; }, CheckSeverity::Error, "name", ""},
      {"no text part", {kAltImage}, {"a@x.test"}, [](SendRunInput& input) { input.mail.textFromHtml = false; },
       CheckSeverity::Warning, "the text part is empty", "--text-from-html"},
      {"no Message-ID", {kAltImage}, {"a@x.test"}, [](SendRunInput& input) { input.mail.messageId = false; },
       CheckSeverity::Warning, "no Message-ID", "--message-id"},
      {"no List-Unsubscribe for a list", {kAltImage}, {"a@x.test", "b@x.test"},
       [](SendRunInput& input) { input.mail.listUnsubscribe.clear(); }, CheckSeverity::Warning, "no List-Unsubscribe",
       "--list-unsubscribe"},
      {"no List-Unsubscribe for one reader", {kAltImage}, {"a@x.test"},
       [](SendRunInput& input) { input.mail.listUnsubscribe.clear(); }, CheckSeverity::Note, "no List-Unsubscribe",
       "--list-unsubscribe"},
      {"no DKIM", {kAltImage}, {"a@x.test"}, [](SendRunInput& input) { input.mail.dkim = {}; },
       CheckSeverity::Warning, "no DKIM signature", "--dkim-domain, --dkim-selector and --dkim-key"},
      {"an image the classic rules miss", {R"(<img alt="" src="photo.png">)"}, {"a@x.test"},
       [&](SendRunInput&) { WriteFile(folder_ / "photo.png", "\x89PNG"); }, CheckSeverity::Warning, "photo.png",
       "--inline-images html"},
      {"an image over 2000 pixels wide", {R"(<img src="wide.gif" alt="">)"}, {"a@x.test"},
       [&](SendRunInput&) { WriteFile(folder_ / "wide.gif", std::string("GIF89a\x60\x09\x58\x02") + ImageBytes(50, 3)); },
       CheckSeverity::Warning, "the image 'wide.gif' is 2400 pixels wide", ""},
      {"a missing image", {R"(<img src="gone.jpg" alt="">)"}, {"a@x.test"}, {}, CheckSeverity::Error,
       "Cannot open file gone.jpg", ""},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CheckFinding> findings = Check(c);
    if (c.text.empty()) {
      EXPECT_EQ(CheckExitStatus(findings), 0) << Describe(findings);
      // An empty text would be found in whatever finding comes first, so the comparisons below
      // would mean nothing here.
      continue;
    }
    const auto found = std::find_if(findings.begin(), findings.end(),
                                    [&](const CheckFinding& f) { return f.text.find(c.text) != std::string::npos; });
    // Ends the test rather than the case, as the lines below dereference the iterator.
    ASSERT_NE(found, findings.end()) << Describe(findings);
    EXPECT_EQ(found->severity, c.severity) << found->text;
    EXPECT_EQ(found->remedy, c.remedy);
    EXPECT_EQ(CheckExitStatus(findings), static_cast<int>(c.severity)) << Describe(findings);
  }
}

// The size of the mail as it goes out, per mail and for the list; worst findings come first.
TEST_F(SendCheck, TellsTheMailsSizeAndPutsTheWorstFirst) {
  WriteFile(folder_ / "logo.gif", kSmallGif + ImageBytes(30000, 1));
  // The list has three lines but the blank one makes no mail, hence 2 mails below. The local link
  // gives the error and the missing Message-ID the warning; Check does not read the severity and
  // texts given here.
  const CheckCase c{"", {kAltImage, R"(<a href="local.html">)"}, {"a@x.test", "", "b@x.test"},
                    [](SendRunInput& input) { input.mail.messageId = false; }, CheckSeverity::Note, "", ""};
  const std::vector<CheckFinding> findings = Check(c);
  // Exactly three: the error, the warning and the size note. Stops the test before the indexing
  // below if there are fewer.
  ASSERT_EQ(findings.size(), 3u) << Describe(findings);
  EXPECT_EQ(findings[0].severity, CheckSeverity::Error);
  EXPECT_EQ(findings[1].severity, CheckSeverity::Warning);
  // 30010 bytes make 40016 base64 characters before line breaks, about 40 KB. Only the first digit
  // is compared, which leaves room for headers and the other parts.
  EXPECT_TRUE(findings[2].text.starts_with("each mail is at most 4")) << findings[2].text;  // 30000 bytes in base64
  EXPECT_NE(findings[2].text.find(" KB; 2 mails, 8"), std::string::npos) << findings[2].text;
}
