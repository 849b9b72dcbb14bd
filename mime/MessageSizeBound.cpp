/*
 * Adds up a ceiling for the written size from string lengths and file sizes, without opening a
 * file. Text is summed raw and multiplied once at the end, whereas files enter at their encoded
 * size and parts at a flat allowance. One file whose size cannot be read ends the sum at once.
 */
#include "mime/MessageSizeBound.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "message/IdMessage.h"

namespace {

constexpr std::uint64_t kTextFactor = 4;
constexpr std::uint64_t kFixedAllowance = 64 * 1024;   // the header's own fields, DKIM, boundaries
constexpr std::uint64_t kPartAllowance = 2 * 1024;     // a part's header and its boundary line
constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Lines(const TStringList& lines) {
  std::uint64_t bytes = 0;
  // The 2 is the line's CR LF.
  for (const std::string& line : lines) bytes += line.size() + 2;
  return bytes;
}

std::uint64_t Addresses(const TIdEMailAddressList& list) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < list.Count(); ++i) bytes += list[i].Text().size() + 4;
  return bytes;
}

// Base64 of `bytes`, 76 characters a line and CRLF after each.
std::uint64_t Base64Lines(std::uint64_t bytes) {
  // Rounds up to whole groups of three bytes: 100 bytes make 34 groups, so 136 characters. These
  // fill one line and part of a second, which adds 4 bytes and gives 140.
  const std::uint64_t characters = (bytes + 2) / 3 * 4;
  return characters + (characters / 76 + 1) * 2;
}

}  // namespace

std::uint64_t MessageSizeBound(const TIdMessage& message) {
  std::uint64_t text = Lines(message.Body()) + Lines(message.ExtraHeaders()) + message.Subject.size() +
                       message.From().Text().size() + Addresses(message.Recipients()) +
                       Addresses(message.CCList()) + Addresses(message.ReplyTo()) + message.Organization.size() +
                       message.References.size();
  std::uint64_t files = 0;
  std::uint64_t parts = 0;
  for (std::size_t i = 0; i < message.Parts().Count(); ++i) {
    const TIdMessagePart& part = message.Parts()[i];
    parts += kPartAllowance;
    text += Lines(part.ExtraHeaders()) + Lines(part.PartHeaders());
    if (const auto* body = dynamic_cast<const TIdText*>(&part)) text += Lines(body->Body());
    if (const auto* attachment = dynamic_cast<const TIdAttachment*>(&part)) {
      std::error_code error;
      // The error_code overload reports a missing file through `error` instead of throwing.
      const std::uintmax_t size = std::filesystem::file_size(attachment->FileName, error);
      if (error) return kUnknown;
      text += attachment->FileName.size() + attachment->NameParameter.size();
      files += Base64Lines(size);
    }
  }
  // Files stay outside the factor because their growth is already counted. A message without parts
  // and with 1000 bytes of text gives 65536 + 4000 = 69536.
  return kFixedAllowance + parts + files + text * kTextFactor;
}
