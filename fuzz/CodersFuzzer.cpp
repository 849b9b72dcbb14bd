// The base64 and quoted-printable encoders fed in random cycles: each cycle is a few PushInput
// calls of random pieces and an EndInput, on a coder whose buffer limit is drawn too (small limits
// make full buffers, held-back CRs and unfinished base64 groups at every boundary).
//
// Invariants, per cycle (a cycle's output is the text of the items its calls returned):
// - every item returned is coded text ("0;..."), and after EndInput nothing is buffered or pending;
// - the output decodes back to the cycle's input with a strict RFC 2045 decoder (for
//   quoted-printable it also rejects lines over 76 characters and blanks at a line's end);
// - base64 has exactly 4 characters per started group of three bytes, and line breaks only when
//   AppendLineBreak asks for them;
// - no quoted-printable line that a soft line break began starts with "." (SMTP would take it for
//   dot-stuffing or the end of the data). A line after a hard break starts with the input line's
//   own first byte: doubling a leading "." there is the message writer's job.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "coders/IdCoder3To4.h"
#include "coders/IdCoderText.h"
#include "coders/Rfc2045Decoder.h"

namespace {

constexpr std::array<std::uint32_t, 9> kBufferLimits = {1, 3, 4, 5, 7, 16, 75, 77, 4096};

std::string Decode(bool base64, std::string_view encoded) {
  try {
    return base64 ? rfc2045::DecodeBase64(encoded) : rfc2045::DecodeQuotedPrintable(encoded);
  } catch (const std::invalid_argument& fault) {
    std::fprintf(stderr, "undecodable output (%s)\n", fault.what());
    FUZZ_CHECK(false, "the output decodes");
  }
  return {};
}

void CheckNoDotAfterSoftBreak(std::string_view encoded) {
  for (std::size_t end = encoded.find("=\r\n"); end != std::string_view::npos; end = encoded.find("=\r\n", end + 1))
    FUZZ_CHECK(encoded.substr(end + 3, 1) != ".", "no line that a soft break began starts with a full stop");
}

void CheckBase64Form(std::string_view encoded, std::size_t inputSize, bool lineBreaks) {
  std::string characters(encoded);
  std::erase(characters, '\r');
  std::erase(characters, '\n');
  FUZZ_CHECK(characters.size() == (inputSize + 2) / 3 * 4, "four characters per started group");
  if (!lineBreaks) FUZZ_CHECK(characters.size() == encoded.size(), "no line break unless asked for");
}

// One result of PushInput or EndInput appended to the cycle's output.
void Take(std::string_view item, std::string& output) {
  if (item.empty()) return;
  FUZZ_CHECK(item.starts_with("0;"), "encoders return coded text only");
  output += ItemText(item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool base64 = input.ConsumeBool();
  std::unique_ptr<TIdCoder> coder;
  if (base64) coder = std::make_unique<TIdBase64Encoder>();
  else coder = std::make_unique<TIdQuotedPrintableEncoder>();
  coder->AppendLineBreak = base64 && input.ConsumeBool();
  const std::uint32_t limit = input.PickValueInArray(kBufferLimits);
  if (limit != TIdCoder::DefaultBufferLimit) coder->ResizeBuffer(limit);
  const std::uint32_t effectiveLimit = coder->BufferLimit();

  while (input.remaining_bytes() > 0) {
    std::string cycleInput, output;
    for (int pushes = input.ConsumeIntegralInRange(1, 4); pushes > 0; --pushes) {
      const std::string piece = input.ConsumeRandomLengthString(600);
      cycleInput += piece;
      Take(coder->PushInput(piece), output);
    }
    Take(coder->EndInput(), output);

    FUZZ_CHECK(coder->BufferFill() == 0 && coder->BufferLimit() == effectiveLimit, "the buffer is empty again");
    FUZZ_CHECK(Decode(base64, output) == cycleInput, "the output decodes back to the input");
    if (base64) {
      CheckBase64Form(output, cycleInput.size(), coder->AppendLineBreak);
    } else {
      FUZZ_CHECK(static_cast<TIdQuotedPrintableEncoder&>(*coder).PendingLine().empty(), "no line is pending");
      CheckNoDotAfterSoftBreak(output);
    }
  }
  return 0;
}
