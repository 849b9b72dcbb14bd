#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "message/IdEMailAddress.h"
#include "mime/IdHeaderCoder.h"
#include "platform/Locale.h"
#include "support/LocaleGuard.h"

namespace {

// A small RFC 2047 reader: encoded words become their bytes, whitespace between two adjacent
// encoded words is dropped, anything else is kept. It also checks the form of every word.
struct Decoded {
  std::string bytes;
  std::vector<std::string> words;
};

int Base64Value(char c) {
  static constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto at = Alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string DecodeB(std::string_view text) {
  EXPECT_EQ(text.size() % 4, 0u) << text;
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int value = Base64Value(c);
    EXPECT_GE(value, 0) << text;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::string DecodeQ(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    EXPECT_TRUE(c > 32 && c < 127 && c != '?') << "raw byte in a Q word: " << text;
    if (c == '_') {
      out += ' ';
    } else if (c == '=') {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

Decoded Decode(std::string_view text, const TIdHeaderCharset& charset) {
  const std::string prefix = "=?" + charset.HeaderCharset + "?" + charset.WordEncoding + "?";
  Decoded decoded;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, 2) != "=?") {
      decoded.bytes += text[i++];
      continue;
    }
    EXPECT_EQ(text.substr(i, prefix.size()), prefix) << text;
    const std::size_t end = text.find("?=", i + prefix.size());
    EXPECT_NE(end, std::string_view::npos) << text;
    const std::string_view payload = text.substr(i + prefix.size(), end - i - prefix.size());
    decoded.words.emplace_back(text.substr(i, end + 2 - i));
    decoded.bytes += charset.WordEncoding == 'B' ? DecodeB(payload) : DecodeQ(payload);
    i = end + 2;
    std::size_t next = i;
    while (next < text.size() && std::string_view(" \t\r\n").find(text[next]) != std::string_view::npos) ++next;
    if (text.substr(next, 2) == "=?") i = next;
  }
  return decoded;
}

// What every encoding must keep: words of at most 75 characters that decode to the bytes they
// replaced (for Japanese: to the ISO-2022-JP form of them).
void ExpectRoundTrip(std::string_view text, std::string_view encoded, const TIdHeaderCharset& charset) {
  const Decoded decoded = Decode(encoded, charset);
  EXPECT_EQ(decoded.bytes, charset.JisConversion ? ShiftJisToIso2022Jp(text) : std::string(text)) << encoded;
  for (const auto& word : decoded.words) EXPECT_LE(word.size(), 75u) << word;
}

struct EncodeCase {
  const char* locale;
  std::string text;
  std::string encoded;
};

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

TEST(ChooseHeaderCharset, RowHoldsOnlyWhenTheCodePageIsTheRowsOwn) {
  struct Case {
    const char* locale;
    TIdHeaderCharset decision;
  } cases[] = {
      {"C.UTF-8", {"UTF-8", 'Q', false}},
      {"en_US", {"ISO-8859-1", 'Q', false}},
      {"C", {"ISO-8859-1", 'Q', false}},
      {"de_DE.ISO-8859-15", {"ISO-8859-15", 'Q', false}},
      {"zh_TW.UTF-8", {"UTF-8", 'B', false}},
      {"zh_TW.Big5", {"Big5", 'B', false}},
      {"zh_HK.big5-hkscs", {"Big5", 'B', false}},
      {"zh_CN.GB2312", {"GB2312", 'B', false}},
      {"zh_SG", {"GB2312", 'B', false}},
      {"zh_CN.UTF-8", {"UTF-8", 'B', false}},
      {"ja_JP.SJIS", {"ISO-2022-JP", 'B', true}},
      {"ja_JP", {"ISO-2022-JP", 'B', true}},
      {"ja_JP.UTF-8", {"UTF-8", 'B', false}},
      {"ja_JP.eucJP", {"EUC-JP", 'B', false}},
      {"ko_KR.EUC-KR", {"EUC-KR", 'B', false}},
      {"ko_KR.UTF-8", {"UTF-8", 'B', false}},
  };
  for (const auto& c : cases) {
    LocaleGuard locale(LocaleFromName(c.locale));
    EXPECT_EQ(ChooseHeaderCharset(), c.decision) << c.locale;
  }
}

TEST(EncodeHeaderText, WorkedExamples) {
  const std::string wordOf19 = "=?ISO-8859-1?Q?" + Repeat("=E9", 19) + "?=";
  const EncodeCase cases[] = {
      {"en_US", "plain text", "plain text"},
      {"en_US", "", ""},
      {"en_US", "Hello W\xF6rld", "Hello =?ISO-8859-1?Q?W=F6rld?="},
      {"en_US", "Gr\xFC\xDF" "e aus K\xF6ln", "=?ISO-8859-1?Q?Gr=FC=DFe?= aus =?ISO-8859-1?Q?K=F6ln?="},
      {"en_US", "Gr\xF6\xDF" "e \xDC" "bel", "=?ISO-8859-1?Q?Gr=F6=DFe_=DCbel?="},
      {"en_US", " \xE9t\xE9 ", " =?ISO-8859-1?Q?=E9t=E9?= "},
      {"en_US", std::string(60, '\xE9'),
       wordOf19 + "\r\n\t" + wordOf19 + "\r\n\t" + wordOf19 + "\r\n\t=?ISO-8859-1?Q?=E9=E9=E9?="},
      // "=", "?" and "_" are plain outside a run and escaped inside one; so is a TAB between two
      // words of a run, while the whitespace around a run stays as it was.
      {"en_US", "a=b?_c \xE9=?_\t\xE9\r\nend", "a=b?_c =?ISO-8859-1?Q?=E9=3D=3F=5F=09=E9?=\r\nend"},
      {"en_US", "bell\x07 \x7F", "=?ISO-8859-1?Q?bell=07_=7F?="},
      {"zh_TW.Big5", "Hello W\xF6rld", "Hello =?Big5?B?V/ZybGQ=?="},
      {"zh_TW.Big5", Repeat("\xA4\xA4", 30),
       "=?Big5?B?" + Repeat("pKSk", 16) + "?=\r\n\t=?Big5?B?" + Repeat("pKSk", 4) + "?="},
      // Kanji (Shift_JIS 8ABF 8E9A) go to JIS X 0208 between the escapes, then into a B word.
      {"ja_JP.SJIS", "abc \x8A\xBF\x8E\x9A def", "abc =?ISO-2022-JP?B?GyRCNEE7ehsoQg==?= def"},
      {"ja_JP.SJIS", "ascii only", "ascii only"},
      {"C.UTF-8", "Gr\xC3\xBC\xC3\x9F" "e", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?="},
  };
  for (const auto& c : cases) {
    LocaleGuard locale(LocaleFromName(c.locale));
    const TIdHeaderCharset charset = ChooseHeaderCharset();
    const std::string encoded = EncodeHeaderText(c.text, {}, charset);
    EXPECT_EQ(encoded, c.encoded) << c.locale << ": " << c.text;
    ExpectRoundTrip(c.text, encoded, charset);
  }
  // The first 60-byte word is exactly 75 characters and the three Q words 74.
  EXPECT_EQ(wordOf19.size(), 74u);
  EXPECT_EQ(("=?Big5?B?" + Repeat("pKSk", 16) + "?=").size(), 75u);
}

TEST(EncodeHeaderText, ExtraSpecialsMakeAWordNeedEncoding) {
  const TIdHeaderCharset latin1{"ISO-8859-1", 'Q', false};
  EXPECT_EQ(EncodeHeaderText("Dr. Who", {}, latin1), "Dr. Who");
  EXPECT_EQ(EncodeHeaderText("Dr. Who", AddressSpecials, latin1), "=?ISO-8859-1?Q?Dr=2E?= Who");
  EXPECT_EQ(EncodeHeaderText("a@b (c)", AddressSpecials, latin1), "=?ISO-8859-1?Q?a=40b_=28c=29?=");
}

TEST(EncodeHeaderText, LongMixedTextsKeepWordsShortAndDecodeBack) {
  // Pseudo-random texts of plain and non-ASCII words, under charsets of several name lengths.
  const TIdHeaderCharset charsets[] = {
      {"ISO-8859-1", 'Q', false}, {"UTF-8", 'Q', false}, {"Big5", 'B', false},
      {"UTF-8", 'B', false},      {"ISO-2022-JP", 'B', true}, {"X", 'Q', false},
  };
  std::mt19937 random(2047);
  for (const auto& charset : charsets) {
    for (int round = 0; round < 40; ++round) {
      std::string text;
      const int length = std::uniform_int_distribution<int>(0, 300)(random);
      for (int i = 0; i < length; ++i) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        if (kind < 2)
          text += " \t"[kind];
        else if (kind < 6)
          text += static_cast<char>(std::uniform_int_distribution<int>('!', '~')(random));
        else if (charset.JisConversion)
          text += "\x8A\xBF";  // a kanji
        else
          text += static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(random));
      }
      // "=?" in plain text would read as an encoded word; no sender would type it.
      for (std::size_t at; (at = text.find("=?")) != std::string::npos;) text[at] = '-';
      ExpectRoundTrip(text, EncodeHeaderText(text, {}, charset), charset);
    }
  }
}

TEST(EncodeMailbox, QuotedEncodedOrBare) {
  LocaleGuard western(LocaleFromName("en_US"));
  const TIdHeaderCharset charset = ChooseHeaderCharset();
  struct Case {
    const char* name;
    const char* address;
    const char* mailbox;
  } cases[] = {
      {"Dr. M\xFCller", "mueller@example.com", "=?ISO-8859-1?Q?Dr=2E_M=FCller?= <mueller@example.com>"},
      {"John", "john@example.com", "\"John\" <john@example.com>"},
      {"Joe \"the\" Smith", "joe@example.com", "\"Joe \\\"the\\\" Smith\" <joe@example.com>"},
      {"back\\slash", "b@example.com", "\"back\\\\slash\" <b@example.com>"},
      {"", "bare@example.com", "bare@example.com"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    TIdEMailAddressItem item;
    item.Name = c.name;
    item.Address = c.address;
    EXPECT_EQ(EncodeMailbox(item, charset), c.mailbox) << c.name;
  }
}

TEST(EncodeMailboxList, MailboxesJoinedByCommaAndBlank) {
  const TIdHeaderCharset charset{"ISO-8859-1", 'Q', false};
  TIdEMailAddressList list;
  EXPECT_EQ(EncodeMailboxList(list, charset), "");

  auto& first = list.Add();
  first.Name = "Ann";
  first.Address = "ann@example.com";
  EXPECT_EQ(EncodeMailboxList(list, charset), "\"Ann\" <ann@example.com>");

  list.Add();  // empty: still takes its place in the list
  auto& third = list.Add();
  third.Name = "Bj\xF6rn";
  third.Address = "bjorn@example.com";
  EXPECT_EQ(EncodeMailboxList(list, charset),
            "\"Ann\" <ann@example.com>, , =?ISO-8859-1?Q?Bj=F6rn?= <bjorn@example.com>");
}
