#include "coders/IdCoderText.h"

#include <array>

namespace {

enum class ByteKind : std::uint8_t { Literal, Escaped, CarriageReturn };

constexpr std::array<ByteKind, 256> ByteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (int byte = 0; byte < 256; ++byte) {
    bool printable = byte >= 0x20 && byte <= 0x7E;
    kinds[byte] = printable ? ByteKind::Literal : ByteKind::Escaped;
  }
  kinds['='] = ByteKind::Escaped;
  for (char c : QuotedPrintableEscapeSet) kinds[static_cast<std::uint8_t>(c)] = ByteKind::Escaped;
  kinds['\r'] = ByteKind::CarriageReturn;
  return kinds;
}();

char* WriteHexEscape(std::uint8_t byte, char* out) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  out[0] = '=';
  out[1] = digits[byte >> 4];
  out[2] = digits[byte & 15];
  return out + 3;
}

// A line that ends in a blank or a tab gets it escaped, as mail transports may strip it.
void EscapeTrailingBlank(std::string& text) {
  if (text.empty() || (text.back() != ' ' && text.back() != '\t')) return;
  const auto blank = static_cast<std::uint8_t>(text.back());
  text.pop_back();
  text += HexEscape(blank);
}

// How many characters of `text` (longer than 75) go before a soft line break: 75, or fewer so that
// an escape near the end moves whole to the next line.
std::size_t SoftBreakCut(std::string_view text) {
  if (text[72] == '=') return 72;
  if (text[73] == '=') return 73;
  if (text[74] == '=') return 74;
  return 75;
}

}  // namespace

std::string HexEscape(std::uint8_t byte) {
  std::string escape(3, '\0');
  WriteHexEscape(byte, escape.data());
  return escape;
}

TIdQuotedPrintableEncoder::TIdQuotedPrintableEncoder() { AppendLineBreak = false; }

void TIdQuotedPrintableEncoder::Restart() { pendingLine_.clear(); }

void TIdQuotedPrintableEncoder::ProcessBuffer() {
  const auto* in = reinterpret_cast<const std::uint8_t*>(inputBuffer_.data());
  const std::size_t limit = bufferLimit_;
  if (encoded_.size() < 3 * limit) encoded_.resize(3 * limit);  // room for every byte escaped
  char* const start = encoded_.data();
  char* out = start;
  for (std::size_t at = 0; at < limit; ++at) {
    const std::uint8_t byte = in[at];
    const ByteKind kind = ByteKinds[byte];
    if (kind == ByteKind::Literal) [[likely]] {
      *out++ = static_cast<char>(byte);
    } else if (kind == ByteKind::Escaped) {
      out = WriteHexEscape(byte, out);
    } else if (at + 1 == limit) {
      // A CR at the end of the buffer waits for the next byte: with an LF it is a line break.
      inputBuffer_[0] = '\r';
      bufferFill_ = 1;
      AddEncodedText(std::string_view(start, out - start));
      return;
    } else if (in[at + 1] == '\n') {
      *out++ = '\r';
      *out++ = '\n';
      ++at;
    } else {
      out = WriteHexEscape(byte, out);  // a CR on its own
    }
  }
  AddEncodedText(std::string_view(start, out - start));
  bufferFill_ = 0;
}

void TIdQuotedPrintableEncoder::AddEncodedText(std::string_view text) {
  pendingLine_.append(text);
  std::size_t lineStart = 0;
  for (std::size_t lineEnd; (lineEnd = pendingLine_.find("\r\n", lineStart)) != std::string::npos;
       lineStart = lineEnd + 2) {
    PutOutLine(std::string_view(pendingLine_).substr(lineStart, lineEnd - lineStart));
  }
  pendingLine_.erase(0, lineStart);
  // Text that has no CR LF after it yet may grow: leave room for the "=" of a soft break.
  PutOutSoftLines(pendingLine_, MaxLineLength - 1);
}

void TIdQuotedPrintableEncoder::PutOutLine(std::string_view line) {
  line_.assign(line);
  EscapeTrailingBlank(line_);
  PutOutSoftLines(line_, MaxLineLength);  // its CR LF follows at once: all 76 characters may be text
  line_ += "\r\n";
  EmitCodedText(line_);
}

void TIdQuotedPrintableEncoder::PutOutSoftLines(std::string& text, std::size_t longest) {
  std::size_t start = 0;
  while (text.size() - start > longest) {
    const std::size_t cut = SoftBreakCut(std::string_view(text).substr(start));
    softLine_.assign(text, start, cut).append("=\r\n");
    EmitCodedText(softLine_);
    start += cut;
    // SMTP would take a "." at the start of a line for dot-stuffing, and a lone "." for the end of
    // the mail.
    if (text[start] == '.') text.replace(start, 1, HexEscape('.'));
  }
  text.erase(0, start);
}

void TIdQuotedPrintableEncoder::ProcessRemainder() {
  ending_ = true;
  const std::uint32_t limit = bufferLimit_;
  bufferLimit_ = bufferFill_;  // what is buffered becomes a full buffer of its own size
  if (bufferFill_ != 0) ProcessBuffer();
  if (bufferFill_ != 0) AddEncodedText(HexEscape('\r'));  // a CR held back with nothing after it
  if (!pendingLine_.empty()) {
    EscapeTrailingBlank(pendingLine_);
    PutOutSoftLines(pendingLine_, MaxLineLength - 1);
    EmitCodedText(pendingLine_);
    pendingLine_.clear();
  }
  bufferLimit_ = limit;
  bufferFill_ = 0;
}
