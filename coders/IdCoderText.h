#pragma once
// The quoted-printable encoder (RFC 2045). Besides "=", control characters and bytes from 0x7F up it
// escapes the fourteen characters that are not safe through EBCDIC gateways. An input CR LF stays a
// line break; a CR or LF on its own is escaped. Output lines are at most 76 characters: longer text
// is cut with soft line breaks ("=" CR LF) that never split an escape.
#include <cstdint>
#include <string>
#include <string_view>

#include "coders/IdCoder.h"

// Escaped besides "=" and the bytes outside 0x20-0x7E, in code order.
inline constexpr std::string_view QuotedPrintableEscapeSet = "!\"#$@[\\]^`{|}~";

// "=" and the byte's value as two upper-case hexadecimal digits, e.g. "=3D" for "=".
std::string HexEscape(std::uint8_t byte);

class TIdQuotedPrintableEncoder : public TIdCoder {
public:
  static constexpr std::string_view ClassName = "TIdQuotedPrintableEncoder";
  // The longest output line before its CR LF.
  static constexpr std::size_t MaxLineLength = 76;

  TIdQuotedPrintableEncoder();

  // Encoded text of the current output line not put out yet; never holds CR LF between calls.
  const std::string& PendingLine() const { return pendingLine_; }
  // Empties PendingLine only.
  void Restart() override;

protected:
  // Appends encoded text to PendingLine and puts out every line that is complete.
  virtual void AddEncodedText(std::string_view text);
  void ProcessBuffer() override;
  void ProcessRemainder() override;

private:
  // Puts out a line that ended with CR LF, cut to output lines of at most 76 characters.
  void PutOutLine(std::string_view line);
  // Puts out soft-broken lines from the front of `text` while it is longer than `longest`, keeping
  // the rest in `text`.
  void PutOutSoftLines(std::string& text, std::size_t longest);

  std::string pendingLine_;
  std::string encoded_;   // room for ProcessBuffer's encoded text, reused
  std::string line_;      // a line being put out, reused
  std::string softLine_;  // a soft-broken line being put out, reused
};
