#pragma once
// Strict decoders of the two transfer encodings (RFC 2045), written apart from the encoders so that
// their output is checked against the standard, not against themselves. Malformed input throws
// std::invalid_argument naming the fault.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rfc2045 {

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // RFC 2045 asks encoders for upper-case digits
}

inline int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 with CR LF line breaks between groups allowed; "=" padding only at the very end.
inline std::string DecodeBase64(std::string_view encoded) {
  std::string symbols;
  for (std::size_t at = 0; at < encoded.size(); ++at) {
    if (encoded.substr(at, 2) == "\r\n") {
      ++at;
      continue;
    }
    symbols += encoded[at];
  }
  if (symbols.size() % 4 != 0) throw std::invalid_argument("base64 length is not a multiple of 4");
  std::string decoded;
  for (std::size_t group = 0; group < symbols.size(); group += 4) {
    const bool last = group + 4 == symbols.size();
    int pads = 0;
    unsigned bits = 0;
    for (int i = 0; i < 4; ++i) {
      char c = symbols[group + i];
      int value = Base64Value(c);
      if (c == '=' && last && i >= 2) {
        ++pads;
        value = 0;
      } else if (value < 0 || pads > 0) {
        throw std::invalid_argument("bad base64 character at " + std::to_string(group + i));
      }
      bits = bits << 6 | static_cast<unsigned>(value);
    }
    const int bytes = 3 - pads;
    if ((pads == 1 && (bits & 0xFF)) || (pads == 2 && (bits & 0xFFFF)))
      throw std::invalid_argument("base64 padding over non-zero bits");
    for (int i = 0; i < bytes; ++i) decoded += static_cast<char>((bits >> (16 - 8 * i)) & 0xFF);
  }
  return decoded;
}

// Quoted-printable: lines of at most 76 characters ending in CR LF (the last may lack it), "="
// followed by two upper-case hex digits, "=" at the end of a line for a soft break, no blank or tab
// at the end of a line, no other character outside 0x21-0x7E except blank and tab.
inline std::string DecodeQuotedPrintable(std::string_view encoded) {
  std::string decoded;
  std::size_t lineStart = 0;
  while (lineStart < encoded.size()) {
    std::size_t lineEnd = encoded.find("\r\n", lineStart);
    const bool hardBreak = lineEnd != std::string_view::npos;
    if (!hardBreak) lineEnd = encoded.size();
    std::string_view line = encoded.substr(lineStart, lineEnd - lineStart);
    const std::string where = " in line at " + std::to_string(lineStart);
    if (line.size() > 76) throw std::invalid_argument("line longer than 76" + where);
    if (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
      throw std::invalid_argument("trailing blank" + where);
    bool soft = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
      char c = line[at];
      if (c == '=') {
        if (at + 1 == line.size()) {
          soft = true;
          break;
        }
        int high = at + 2 < line.size() ? HexValue(line[at + 1]) : -1;
        int low = at + 2 < line.size() ? HexValue(line[at + 2]) : -1;
        if (high < 0 || low < 0) throw std::invalid_argument("bad escape" + where);
        decoded += static_cast<char>(high * 16 + low);
        at += 2;
      } else if ((c >= 0x21 && c <= 0x7E) || c == ' ' || c == '\t') {
        decoded += c;
      } else {
        throw std::invalid_argument("unencoded byte " + std::to_string(static_cast<unsigned char>(c)) + where);
      }
    }
    if (soft && !hardBreak) throw std::invalid_argument("soft break without CR LF" + where);
    if (hardBreak && !soft) decoded += "\r\n";
    lineStart = hardBreak ? lineEnd + 2 : lineEnd;
  }
  return decoded;
}

}  // namespace rfc2045
