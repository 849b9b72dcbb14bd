#include "app/recipients/InternationalAddress.h"

#include <iconv.h>
#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "platform/Locale.h"
#include "platform/TextUtils.h"

namespace {

// iconv's name of a code page's character set: the "GB2312" code page stands for GBK and GB18030
// as well, of which GB18030 holds every character.
std::string IconvName(const std::string& codePage) { return codePage == "GB2312" ? "GB18030" : codePage; }

// `text` from the recorded code page to UTF-8; nothing when it is no text of that code page.
std::optional<std::string> CodePageToUtf8(std::string_view text) {
  const std::string codePage = RecordedLocale().codePage;  // UTF-8 too: iconv checks it is
  const iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::optional<std::string> ToAsciiDomain(std::string& address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos) return "it has no '@' before a domain";
  const std::string_view local = std::string_view(address).substr(0, at);
  if (!IsAscii(local)) return "its local part is not ASCII, and the server does not offer SMTPUTF8";
  const std::string_view domain = std::string_view(address).substr(at + 1);
  if (IsAscii(domain)) return std::nullopt;
  const std::optional<std::string> utf8 = CodePageToUtf8(domain);
  if (!utf8) return "its domain is no text of the code page " + RecordedLocale().codePage;
  char* converted = nullptr;
  const int rc = idn2_to_ascii_8z(utf8->c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  const std::unique_ptr<char, void (*)(void*)> owner(converted, idn2_free);
  if (rc != IDN2_OK) return std::string("its domain is no international domain name (") + idn2_strerror(rc) + ")";
  address = std::string(local) + "@" + converted;
  return std::nullopt;
}
