// A parameter whose line would pass 998 octets goes as RFC 2231 continuations; one that fits is
// written as it always was.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "mime/HeaderParameter.h"
#include "mime/IdHeaderCoder.h"
#include "platform/Locale.h"
#include "support/LocaleGuard.h"

namespace {

constexpr std::string_view kIndent = "        ";

// The value a reader assembles from continuation lines of `attribute` (RFC 2231 3 and 4): each line
// must be `indent attribute*N=...` in order, ";" after all but the last; the quoted pieces' contents
// and the extended pieces' texts are joined, and the whole given back in the one-line form.
std::string Reassembled(const TStringList& lines, const std::string& attribute) {
  std::string joined;
  bool extended = false;
  for (std::size_t k = 0; k < lines.Count(); ++k) {
    std::string_view line = lines[k];
    const std::string head = std::string(kIndent) + attribute + "*" + std::to_string(k);
    EXPECT_TRUE(line.starts_with(head)) << line;
    line.remove_prefix(head.size());
    if (k + 1 < lines.Count()) {
      EXPECT_TRUE(line.ends_with(';')) << line;
      line.remove_suffix(1);
    }
    if (k == 0) extended = line.starts_with("*=");
    if (extended) {
      EXPECT_TRUE(line.starts_with("*=")) << line;
      joined += line.substr(2);
    } else {
      EXPECT_TRUE(line.starts_with("=\"") && line.ends_with('"')) << line;
      joined += line.substr(2, line.size() - 3);
    }
  }
  return extended ? "*=" + joined : "=\"" + joined + "\"";
}

// Whether the piece on a continuation line reads on its own: in a quoted piece every backslash has
// the byte it escapes and every lead byte its trail byte, and no quote is bare; in an extended one
// every "%" has its two hex digits.
bool WholeUnits(std::string_view line) {
  line.remove_prefix(line.find('=') + 1);
  if (line.ends_with(';')) line.remove_suffix(1);
  const bool quoted = line.starts_with('"');
  if (quoted) line = line.substr(1, line.size() - 2);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (quoted && (c == '\\' || IsLeadByte(c))) {
      if (++i == line.size()) return false;
    } else if (quoted && c == '"') {
      return false;
    } else if (!quoted && c == '%') {
      if (i + 2 >= line.size() || !std::isxdigit(static_cast<unsigned char>(line[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(line[i + 2])))
        return false;
      i += 2;
    }
  }
  return true;
}

}  // namespace

TEST(ParameterLines, ALineTooLongBecomesContinuationsThatJoinBack) {
  const std::size_t fits = MaxHeaderLineLength - kIndent.size() - std::string("filename=\"\"").size();
  const struct {
    const char* name;
    const char* locale;
    std::string value;
    bool oneLine;
  } cases[] = {
      {"a short name stays as it was", "en_US", "=\"cup.jpg\"", true},
      {"a short RFC 2231 name stays as it was", "en_US", "*=Big5''%B9%CF.png", true},
      {"a name that just fits", "en_US", "=\"" + std::string(fits, 'a') + "\"", true},
      {"a byte more does not", "en_US", "=\"" + std::string(fits + 1, 'a') + "\"", false},
      {"a long path", "en_US", "=\"" + std::string(4000, 'p') + "\"", false},
      {"escape pairs are never split", "en_US", "=\"" + [] {
         std::string text;
         for (int i = 0; i < 400; ++i) text += "ab\\\"c\\\\";
         return text;
       }() + "\"", false},
      // 0xB3 0x5C is one Big5 character: its trail byte is no escape, and the pair stays whole.
      {"double-byte characters are never split", "zh_TW.Big5", "=\"x" + [] {
         std::string text;
         for (int i = 0; i < 600; ++i) text += "\xB3\x5C";
         return text;
       }() + "\"", false},
      {"%XX escapes are never split, the charset goes first", "en_US", "*=UTF-8''" + [] {
         std::string text;
         for (int i = 0; i < 200; ++i) text += "a%C3%A9";
         return text;
       }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocaleGuard locale(LocaleFromName(c.locale));
    const TStringList lines = ParameterLines(kIndent, "filename", c.value);
    if (c.oneLine) {
      ASSERT_EQ(lines.Count(), 1u);
      EXPECT_EQ(lines[0], std::string(kIndent) + "filename" + c.value);
      continue;
    }
    ASSERT_GT(lines.Count(), 1u);
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 78u) << line;
      EXPECT_TRUE(WholeUnits(line)) << line;
    }
    EXPECT_EQ(Reassembled(lines, "filename"), c.value);
    if (c.value.starts_with("*=")) {
      EXPECT_TRUE(lines[0].starts_with(std::string(kIndent) + "filename*0*=UTF-8''a"));
    }
  }
}
