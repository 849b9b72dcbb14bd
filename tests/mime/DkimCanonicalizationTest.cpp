#include <gtest/gtest.h>

#include <string>

#include "mime/DkimCanonicalization.h"

namespace {

std::string Body(std::string_view body) {
  std::string out;
  RelaxedBody(body, [&](std::string_view piece) { out += piece; });
  return out;
}

// RFC 6376 3.4.5 and the rules of 3.4.4, one case each; runs of unchanged lines and held-back
// empty lines are where a streaming form goes wrong.
TEST(DkimCanonicalization, RelaxedBody) {
  const struct {
    std::string body;
    std::string relaxed;
  } cases[] = {
      {" C \r\nD \t E\r\n\r\n\r\n", " C\r\nD E\r\n"},                     // the RFC's example
      {"", ""},                                                            // no body
      {"\r\n\r\n", ""},                                                    // only empty lines
      {"a\r\nb", "a\r\nb\r\n"},                                            // no last line end
      {"a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},                                // an inner empty line stays
      {"a\r\n  \r\n\t\r\nb\r\n\r\n", "a\r\n\r\n\r\nb\r\n"},               // blank lines become empty ones
      {"a\r\n \r\n", "a\r\n"},                                             // ... and go at the end
      {"x  y\r\nplain\r\nmore\r\n", "x y\r\nplain\r\nmore\r\n"},          // a changed line, then a run
      {"plain\r\n\r\nmore\r\nz\t\r\n", "plain\r\n\r\nmore\r\nz\r\n"},     // a run broken by an empty line
      {".dot\r\n..two\r\n", ".dot\r\n..two\r\n"},                          // dots are data here
      {"bare\nLF  \r\n", "bare\nLF\r\n"},                                  // only CR LF ends a line
      {"\xA4\xA4 \xA4\xE5\r\n", "\xA4\xA4 \xA4\xE5\r\n"},                  // 8-bit bytes pass as they are
  };
  for (const auto& c : cases) EXPECT_EQ(Body(c.body), c.relaxed) << c.body;
}

TEST(DkimCanonicalization, RelaxedHeaderField) {
  const struct {
    std::string field;
    std::string relaxed;
  } cases[] = {
      {"A: X\r\n", "a:X\r\n"},
      {"B : Y\t\r\n\tZ  \r\n", "b:Y Z\r\n"},  // the RFC's example: blank before the colon, a fold
      {"Subject:\r\n =?Big5?B?t3Orfg==?=\r\n", "subject:=?Big5?B?t3Orfg==?=\r\n"},
      {"Content-Type: multipart/alternative; \r\n        boundary=\"b\"\r\n",
       "content-type:multipart/alternative; boundary=\"b\"\r\n"},
      {"X-Empty:\r\n", "x-empty:\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RelaxedHeaderField(c.field), c.relaxed) << c.field;
  EXPECT_EQ(RelaxedHeaderField("DKIM-Signature: v=1;\r\n\tb=", false), "dkim-signature:v=1; b=");
}

TEST(DkimCanonicalization, SplitMessageKeepsFoldedFieldsWhole) {
  const std::string message = "From: a@x.test\r\nSubject: one\r\n two\r\nTo: b@x.test\r\n\r\nbody\r\n\r\nmore\r\n";
  const MessageSections sections = SplitMessage(message);
  ASSERT_EQ(sections.fields.size(), 3u);
  EXPECT_EQ(sections.fields[1], "Subject: one\r\n two\r\n");
  EXPECT_EQ(FieldName(sections.fields[2]), "To");
  EXPECT_EQ(sections.body, "body\r\n\r\nmore\r\n");
}

}  // namespace
