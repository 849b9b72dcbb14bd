/*
 * Wraps one iconv conversion with a strict and a lenient use. Both rest on ConvertPrefix, which
 * appends what it can convert and returns how many input bytes that took: Convert gives up when
 * this falls short, ConvertLeniently puts in the replacement and goes on. The handle carries shift
 * state, so two threads must not use one converter at once, even through its const methods.
 */
#include "app/page/CharsetConverter.h"

#include <iconv.h>

#include <cerrno>

#include "platform/Exception.h"

namespace {

iconv_t Handle(void* handle) { return static_cast<iconv_t>(handle); }

}  // namespace

CharsetConverter::CharsetConverter(std::string_view from, std::string_view to)
    : handle_(iconv_open(std::string(to).c_str(), std::string(from).c_str())) {
  // Throwing here means the destructor does not run, so iconv_close never gets the failed handle.
  if (handle_ == reinterpret_cast<void*>(iconv_t(-1)))
    throw Exception("No conversion from " + std::string(from) + " to " + std::string(to));
}

CharsetConverter::~CharsetConverter() { iconv_close(Handle(handle_)); }

std::size_t CharsetConverter::ConvertPrefix(std::string_view text, std::string& out) const {
  iconv(Handle(handle_), nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buffer[4096];
  for (;;) {
    char* outAt = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(Handle(handle_), &in, &inLeft, &outAt, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outAt - buffer));
    // E2BIG only says the buffer is full, and it has just been drained. Bad or cut-off input ends
    // the loop, with inLeft counting from the offending byte.
    if (done != static_cast<std::size_t>(-1) || errno != E2BIG) break;
  }
  // The closing shift sequence of a stateful target charset.
  char* outAt = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(Handle(handle_), nullptr, nullptr, &outAt, &outLeft);
  out.append(buffer, static_cast<std::size_t>(outAt - buffer));
  return text.size() - inLeft;
}

std::optional<std::string> CharsetConverter::Convert(std::string_view text) const {
  std::string out;
  if (ConvertPrefix(text, out) != text.size()) return std::nullopt;
  return out;
}

std::string CharsetConverter::ConvertLeniently(std::string_view text, std::string_view replacement) const {
  std::string out;
  while (!text.empty()) {
    const std::size_t used = ConvertPrefix(text, out);
    if (used == text.size()) break;
    out += replacement;
    // Skips the one byte that stopped the conversion: for "ab", a bad byte and "cd", used is 2 and
    // "cd" is left.
    text.remove_prefix(used + 1);
  }
  return out;
}
