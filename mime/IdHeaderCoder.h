#pragma once
// Header words: texts and display names outside printable ASCII become RFC 2047 encoded words in
// the charset that the recorded locale implies; addresses get their "Name <address>" form.
#include <functional>
#include <string>
#include <string_view>

class TIdEMailAddressItem;
class TIdEMailAddressList;

// The charset decision, taken together: the charset named in encoded words, "B" or "Q", and
// whether Shift_JIS text is turned into ISO-2022-JP first.
struct TIdHeaderCharset {
  std::string HeaderCharset;
  char WordEncoding = 'Q';
  bool JisConversion = false;

  bool operator==(const TIdHeaderCharset&) const = default;
};

// The RFC 822 specials: extra characters that make a display-name word need encoding.
inline constexpr std::string_view AddressSpecials = "\"(),.:;<>@[]\\";

// The decision for the recorded locale. The language picks a row (GB2312, Big5, ISO-2022-JP with
// conversion, EUC-KR, else ISO-8859-1 with Q); the row holds when the locale's code page is the
// one that row assumes. Otherwise the bytes are in another code page, and the words name it:
// (code page, "B" for Chinese, Japanese and Korean, else "Q", no conversion).
TIdHeaderCharset ChooseHeaderCharset();

// Whether `word` has the shape of an RFC 2047 encoded word somewhere in it: "=?" and a later "?=".
// A reader would decode such a word, so a plain word of this shape is encoded (RFC 2047 6.2).
bool HasEncodedWordShape(std::string_view word);

// `text` with every stretch of words that need encoding (a byte below 32 or from 127 up, one of
// `specials`, more bytes than `longestPlainWord`, or the shape of an encoded word) turned into
// encoded words of at most 75
// characters, broken by CR LF TAB. Each encoded word holds whole characters of its charset, so
// that it decodes on its own.
std::string EncodeHeaderText(std::string_view text, std::string_view specials, const TIdHeaderCharset& charset,
                             std::size_t longestPlainWord = std::string_view::npos);

// "Name <address>" with the name quoted or encoded; the bare address when the name is empty. A
// quoted name longer than `longestPlainWord`, or one with a word shaped like an encoded word, goes
// as EncodeHeaderText(name, AddressSpecials, ...), but with only blanks and tabs between words: a
// CR or LF in the name is encoded with the word it is in, never written as it is.
std::string EncodeMailbox(const TIdEMailAddressItem& item, const TIdHeaderCharset& charset,
                          std::size_t longestPlainWord = std::string_view::npos);
// The items' mailboxes joined by ", ".
std::string EncodeMailboxList(const TIdEMailAddressList& list, const TIdHeaderCharset& charset,
                              std::size_t longestPlainWord = std::string_view::npos);

// RFC 5322 2.1.1: no header line may pass 998 octets, so no plain word on a folded line of its own
// (after its blank) may pass 997.
inline constexpr std::size_t MaxHeaderLineLength = 998;
inline constexpr std::size_t LongestFoldableWord = MaxHeaderLineLength - 1;

// The value of header `name`: `encode(longestPlainWord)` as it is (npos), unless the header line
// folded would pass MaxHeaderLineLength; then with the words longer than LongestFoldableWord
// encoded (encoded words fold), and if a line is still too long (the folder does not break inside
// double quotes) with every word encoded. A value that fits today is unchanged.
std::string FittingHeaderValue(std::string_view name, const std::function<std::string(std::size_t)>& encode);

// Shift_JIS to 7-bit ISO-2022-JP (ASCII and JIS X 0208, half-width katakana made full-width);
// bytes that cannot be converted are dropped.
std::string ShiftJisToIso2022Jp(std::string_view text);
