#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/recipients/CsvList.h"
#include "app/recipients/MergeTemplate.h"

namespace {

TStringList Lines(std::initializer_list<std::string> lines) { return TStringList(lines); }

TEST(CsvList, ReadsQuotedFieldsAcrossLines) {
  const CsvList list(Lines({"\xEF\xBB\xBF" "Email , Name,Note", "a@x.test,\"Lee, Ann\",\"said \"\"hi\"\"\"",
                            "b@x.test,\"two", "lines\",", "", "c@x.test,Bo,,,"}),
                     "email");
  EXPECT_EQ(list.Columns(), (std::vector<std::string>{"Email", "Name", "Note"}));
  EXPECT_EQ(list.AddressColumn(), 0u);
  ASSERT_EQ(list.Rows().size(), 4u);
  EXPECT_EQ(list.Rows()[0].values, (std::vector<std::string>{"a@x.test", "Lee, Ann", "said \"hi\""}));
  EXPECT_EQ(list.Rows()[1].values, (std::vector<std::string>{"b@x.test", "two\r\nlines", ""}));
  EXPECT_EQ(list.Rows()[1].line, 3u);
  EXPECT_EQ(list.Rows()[2].values, (std::vector<std::string>{"", "", ""}));  // a blank line: no address
  EXPECT_EQ(list.Rows()[3].values, (std::vector<std::string>{"c@x.test", "Bo", ""}));
  EXPECT_EQ(list.Rows()[3].line, 6u);
}

TEST(CsvList, RefusesWhatItCannotRead) {
  const struct {
    TStringList lines;
    std::string column;
    std::string message;
  } cases[] = {
      {Lines({"mail,name", "a@x.test,Ann"}), "email", "The list has no address column 'email'; its columns are: mail, name"},
      {Lines({"", " "}), "email", "The list has no header row naming its columns"},
      {Lines({"email,name", "a@x.test,\"open", "b@x.test,Bo"}), "email", "The list's line 2 opens a quote that is never closed"},
      {Lines({"email,name", "a@x.test,Ann,extra"}), "email", "The list's line 2 has 3 fields, more than the 2 columns of its header"},
      // A short row would merge empty values, a column named twice its first: both are refused.
      {Lines({"email,name,note", "a@x.test,Ann,x", "b@x.test,Bo"}), "email",
       "The list's line 3 has 2 fields, fewer than the 3 columns of its header"},
      {Lines({"email,note", "a@x.test,\"two", "lines\"", "b@x.test"}), "email",
       "The list's line 4 has 1 field, fewer than the 2 columns of its header"},
      {Lines({"Email,name,email", "a@x.test,Ann,b@x.test"}), "email", "The list's header names the column 'email' twice"},
      {Lines({"email,name, NAME ", "a@x.test,Ann,Bo"}), "email", "The list's header names the column 'NAME' twice"},
  };
  for (const auto& c : cases) {
    try {
      CsvList list(c.lines, c.column);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const ECsvListError& refusal) {
      EXPECT_EQ(refusal.Message(), c.message);
    }
  }
}

// A quote opens a quoted stretch wherever it stands, so a blank before it is part of the field; a
// header with several blank names (trailing commas) is no header naming a column twice.
TEST(CsvList, AQuoteOpensAQuotedStretchWhereverItStands) {
  const CsvList list(Lines({"email,name,,", "a@x.test, \"Lee, Ann\",,", "b@x.test,Bo \"the\"\" boss\",,"}), "email");
  ASSERT_EQ(list.Rows().size(), 2u);
  EXPECT_EQ(list.Rows()[0].values, (std::vector<std::string>{"a@x.test", " Lee, Ann", "", ""}));
  EXPECT_EQ(list.Rows()[1].values, (std::vector<std::string>{"b@x.test", "Bo the\" boss", "", ""}));
}

MergeTemplate::FieldLookup Fields(std::vector<std::string> names) {
  return [names](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return std::nullopt;
  };
}

TEST(MergeTemplate, FillsFieldsEscapedForTheirPlace) {
  const MergeTemplate text("Hi {{name}}, {{ code }}{{name}}! {{ not closed", "UTF-8", Fields({"name", "code"}), "x");
  const std::vector<std::string_view> values = {"A&B <\"o'k\">", "a+b@x.test/%"};
  EXPECT_EQ(text.Fill(values, MergeEscape::None), "Hi A&B <\"o'k\">, a+b@x.test/%A&B <\"o'k\">! {{ not closed");
  EXPECT_EQ(text.Fill(values, MergeEscape::Html),
            "Hi A&amp;B &lt;&quot;o&#39;k&quot;&gt;, a+b@x.test/%A&amp;B &lt;&quot;o&#39;k&quot;&gt;! {{ not closed");
  EXPECT_EQ(text.Fill(values, MergeEscape::Url),
            "Hi A%26B%20%3C%22o%27k%22%3E, a%2Bb@x.test%2F%25A%26B%20%3C%22o%27k%22%3E! {{ not closed");
}

// In Big5, "{" (0x7B) is also the second byte of characters such as A4 7B; such a byte followed by
// "{x}}" is no field, while the same bytes read as single bytes would be one.
TEST(MergeTemplate, BracesInsideDoubleByteCharactersAreText) {
  const std::string text = "\xA4\x7B{x}} {{name}}";
  EXPECT_EQ(MergeTemplate(text, "Big5", Fields({"name"}), "x").Fill({"N"}, MergeEscape::None), "\xA4\x7B{x}} N");
  try {
    MergeTemplate(text, "UTF-8", Fields({"name"}), "the page, line 4");
    ADD_FAILURE() << "a field in single bytes was not found";
  } catch (const EMergeFieldError& refusal) {
    EXPECT_EQ(refusal.Message(), "Unknown merge field {{x}} in the page, line 4");
  }
}

}  // namespace
