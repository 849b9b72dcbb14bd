#pragma once
// Header words: texts and display names outside printable ASCII become RFC 2047 encoded words in
// the charset that the recorded locale implies; addresses get their "Name <address>" form.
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

// `text` with every stretch of words that need encoding (a byte below 32 or from 127 up, or one of
// `specials`) turned into encoded words of at most 75 characters, broken by CR LF TAB.
std::string EncodeHeaderText(std::string_view text, std::string_view specials, const TIdHeaderCharset& charset);

// "Name <address>" with the name quoted or encoded; the bare address when the name is empty.
std::string EncodeMailbox(const TIdEMailAddressItem& item, const TIdHeaderCharset& charset);
// The items' mailboxes joined by ", ".
std::string EncodeMailboxList(const TIdEMailAddressList& list, const TIdHeaderCharset& charset);

// Shift_JIS to 7-bit ISO-2022-JP (ASCII and JIS X 0208, half-width katakana made full-width);
// bytes that cannot be converted are dropped.
std::string ShiftJisToIso2022Jp(std::string_view text);
