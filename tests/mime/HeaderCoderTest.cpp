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
  std::vector<std::string> wordBytes;  // what each word decodes to on its own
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
    decoded.wordBytes.push_back(charset.WordEncoding == 'B' ? DecodeB(payload) : DecodeQ(payload));
    decoded.bytes += decoded.wordBytes.back();
    i = end + 2;
    std::size_t next = i;
    while (next < text.size() && std::string_view(" \t\r\n").find(text[next]) != std::string_view::npos) ++next;
    if (text.substr(next, 2) == "=?") i = next;
  }
  return decoded;
}

// What every encoding must keep: words of at most 75 characters that decode to the bytes they
// replaced (for Japanese: to the ISO-2022-JP form of them).
// Words cut inside ISO-2022-JP's double-byte set return to ASCII and the next one switches back:
// without those escapes the words join to the converted text.
void ExpectRoundTrip(std::string_view text, std::string_view encoded, const TIdHeaderCharset& charset) {
  const Decoded decoded = Decode(encoded, charset);
  std::string joined = decoded.bytes;
  if (charset.JisConversion)
    for (std::size_t at; (at = joined.find("\x1B(B\x1B$B")) != std::string::npos;) joined.erase(at, 6);
  EXPECT_EQ(joined, charset.JisConversion ? ShiftJisToIso2022Jp(text) : std::string(text)) << encoded;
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

// A word that would end inside a multi-byte character ends before it, and the character starts the
// next word; an ISO-2022-JP word cut inside the double-byte set returns to ASCII within its 75
// characters. Each word's bytes as it decodes on its own:
TEST(EncodeHeaderText, EveryWordHoldsWholeCharacters) {
  const std::string zhong = "\xE4\xB8\xAD";      // U+4E2D in UTF-8
  const std::string big5 = "\xA4\xA4";           // the same in Big5
  const std::string gb = "\xD6\xD0";             // and in GB2312
  const std::string kanji = "\x8A\xBF";          // a kanji in Shift_JIS: 0x3441 in JIS X 0208
  const std::string toJis = "\x1B$B", toAscii = "\x1B(B";
  const struct {
    const char* locale;
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      // Q: "a" and six characters take 55 of the 63 characters a word has room for; a seventh
      // would take 64.
      {"C.UTF-8", "a" + Repeat(zhong, 10), {"a" + Repeat(zhong, 6), Repeat(zhong, 4)}},
      // B: 45 bytes fit; the fifteenth character would end at byte 46.
      {"zh_TW.UTF-8", "a" + Repeat(zhong, 20), {"a" + Repeat(zhong, 14), Repeat(zhong, 6)}},
      {"zh_TW.UTF-8", Repeat("\xF0\x9F\x98\x80", 12), {Repeat("\xF0\x9F\x98\x80", 11), "\xF0\x9F\x98\x80"}},
      {"zh_TW.Big5", "x" + Repeat(big5, 30), {"x" + Repeat(big5, 23), Repeat(big5, 7)}},
      {"zh_CN.GB2312", Repeat(gb, 30), {Repeat(gb, 22), Repeat(gb, 8)}},
      {"ja_JP.SJIS", Repeat(kanji, 30),
       {toJis + Repeat("4A", 18) + toAscii, toJis + Repeat("4A", 12) + toAscii}},
      // Cut in ASCII between two runs of kanji: nothing to add.
      {"ja_JP.SJIS", Repeat(kanji, 9) + Repeat("a", 18) + Repeat(kanji, 3),
       {toJis + Repeat("4A", 9) + toAscii + Repeat("a", 18), toJis + Repeat("4A", 3) + toAscii}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    LocaleGuard locale(LocaleFromName(c.locale));
    const TIdHeaderCharset charset = ChooseHeaderCharset();
    const std::string encoded = EncodeHeaderText(c.text, {}, charset);
    const Decoded decoded = Decode(encoded, charset);
    EXPECT_EQ(decoded.wordBytes, c.words) << encoded;
    for (const auto& word : decoded.words) EXPECT_LE(word.size(), 75u) << word;
    ExpectRoundTrip(c.text, encoded, charset);
  }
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

// A reader decodes what has the shape of an encoded word, wherever it stands in a word (RFC 2047
// 6.2): plain text of that shape is encoded; text with only half of it stays as it was.
TEST(EncodeHeaderText, TextShapedLikeAnEncodedWordIsEncoded) {
  const TIdHeaderCharset latin1{"ISO-8859-1", 'Q', false};
  const TIdHeaderCharset big5{"Big5", 'B', false};
  const struct {
    std::string text;
    TIdHeaderCharset charset;
    std::string encoded;
  } cases[] = {
      {"see =?UTF-8?B?QQ==?= now", latin1, "see =?ISO-8859-1?Q?=3D=3FUTF-8=3FB=3FQQ=3D=3D=3F=3D?= now"},
      {"x=?a?=y", latin1, "=?ISO-8859-1?Q?x=3D=3Fa=3F=3Dy?="},
      {"=?" "?=", latin1, "=?ISO-8859-1?Q?=3D=3F=3F=3D?="},  // split: no trigraph
      {"=?x?=", big5, "=?Big5?B?PT94Pz0=?="},
      {"a=?b c?=d", latin1, "a=?b c?=d"},  // the halves are in two words
      {"=?=", latin1, "=?="},
      {"?= =?", latin1, "?= =?"},
      {"a=b?_c", latin1, "a=b?_c"},
  };
  for (const auto& c : cases) {
    const std::string encoded = EncodeHeaderText(c.text, {}, c.charset);
    EXPECT_EQ(encoded, c.encoded) << c.text;
    if (encoded != c.text) ExpectRoundTrip(c.text, encoded, c.charset);
  }
}

// A display name set directly may hold what the list parser never gives it: a line break, or the
// shape of an encoded word. Neither goes into the header as it is.
TEST(EncodeMailbox, ALineBreakOrAnEncodedWordShapeInTheNameIsEncoded) {
  const TIdHeaderCharset latin1{"ISO-8859-1", 'Q', false};
  const struct {
    std::string name;
    std::string mailbox;
  } cases[] = {
      {"Ann\r\nBcc: evil@x.test", "=?ISO-8859-1?Q?Ann=0D=0ABcc=3A_evil=40x=2Etest?= <a@x.test>"},
      {"M\xFCller\nX", "=?ISO-8859-1?Q?M=FCller=0AX?= <a@x.test>"},
      {"Ann\r", "=?ISO-8859-1?Q?Ann=0D?= <a@x.test>"},
      {"\nAnn", "=?ISO-8859-1?Q?=0AAnn?= <a@x.test>"},
      {"=?UTF-8?Q?Boss?=", "=?ISO-8859-1?Q?=3D=3FUTF-8=3FQ=3FBoss=3F=3D?= <a@x.test>"},
      {"Ann =?UTF-8?Q?Boss?=", "Ann =?ISO-8859-1?Q?=3D=3FUTF-8=3FQ=3FBoss=3F=3D?= <a@x.test>"},
      {"Ann =?x", "\"Ann =?x\" <a@x.test>"},
      {"Ann Lee", "\"Ann Lee\" <a@x.test>"},
  };
  for (const auto& c : cases) {
    TIdEMailAddressItem item;
    item.Name = c.name;
    item.Address = "a@x.test";
    const std::string mailbox = EncodeMailbox(item, latin1);
    EXPECT_EQ(mailbox, c.mailbox);
    EXPECT_EQ(mailbox.find_first_of("\r\n"), std::string::npos) << mailbox;
  }
}
