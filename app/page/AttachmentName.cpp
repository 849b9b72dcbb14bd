/*
 * Picks the quoted form when every byte of the name can stand between quotes, and the
 * charset-tagged, percent-escaped form otherwise; an empty name takes the quoted one.
 */
#include "app/page/AttachmentName.h"

#include <algorithm>

namespace {

bool IsPlainQuotable(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// RFC 2231 attribute-char: ASCII printable but for blank, "*", "'", "%" and the MIME tspecials.
bool IsAttributeChar(char c) {
  return c > 0x20 && c < 0x7F && std::string_view("*'%()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

}  // namespace

std::string FileNameParameter(std::string_view name, std::string_view charset) {
  if (std::all_of(name.begin(), name.end(), IsPlainQuotable)) return "=\"" + std::string(name) + "\"";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string parameter = "*=" + std::string(charset) + "''";
  for (const char c : name) {
    if (IsAttributeChar(c)) {
      parameter += c;
    } else {
      // Unsigned, so a byte above 0x7F gives no negative index: 0xA4 splits into 10 and 4, written
      // %A4.
      const auto byte = static_cast<unsigned char>(c);
      parameter += '%';
      parameter += kHex[byte >> 4];
      parameter += kHex[byte & 15];
    }
  }
  return parameter;
}
