/*
 * Attaches files to a message, naming and typing each one. AddAttachedFiles finishes one file
 * before the next: FirstBytes reads its start, MediaTypeOfContent asks libmagic for the type, and
 * the last path component becomes the name. When libmagic cannot be opened, loaded or give an
 * answer, the type falls back to octet-stream and no error is raised.
 */
#include "app/page/AttachedFiles.h"

#include <magic.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <type_traits>

#include "app/page/AttachmentName.h"
#include "message/IdMessage.h"
#include "platform/Locale.h"
#include "platform/Stream.h"

namespace {

constexpr std::string_view OctetStream = "application/octet-stream";
// What libmagic reads of a file at most by default; more would not change its answer.
constexpr std::int64_t SniffBytes = 1 << 20;

struct MagicCloser {
  void operator()(magic_t cookie) const { magic_close(cookie); }
};
using MagicCookie = std::unique_ptr<std::remove_pointer_t<magic_t>, MagicCloser>;

std::string FirstBytes(const std::string& path) {
  TFileStream file(path, TFileStream::Mode::OpenRegular);
  // The smaller of size and limit is read, so a short file is not read past its end and a 3 MiB
  // one gives its first 1048576 bytes.
  std::string bytes(static_cast<std::size_t>(std::min(file.Size(), SniffBytes)), '\0');
  file.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

std::string MediaTypeOfContent(std::string_view firstBytes) {
  // Without the compression check, packed data is typed as the archive it is, not by what it
  // holds.
  const MagicCookie cookie(magic_open(MAGIC_MIME | MAGIC_NO_CHECK_COMPRESS));
  if (!cookie || magic_load(cookie.get(), nullptr) != 0) return std::string(OctetStream);
  const char* found = magic_buffer(cookie.get(), firstBytes.data(), firstBytes.size());
  if (found == nullptr) return std::string(OctetStream);
  // The text belongs to the cookie, so it is copied before the cookie closes.
  std::string type = found;
  // A charset says something of text only (libmagic gives an ASCII PDF one too).
  if (const auto charset = type.find("; charset="); charset != std::string::npos && !type.starts_with("text/"))
    type.erase(charset);
  if (type.empty() || type.starts_with("application/x-empty") || type.find('/') == std::string::npos)
    return std::string(OctetStream);
  return type;
}

void AddAttachedFiles(TIdMessage& message, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    auto& part = message.Parts().Add<TIdAttachment>(file);
    part.SetContentType(MediaTypeOfContent(FirstBytes(file)));
    part.SetContentDisposition("attachment");
    part.AttachedFile = true;
    part.NameParameter = FileNameParameter(std::filesystem::path(file).filename().string(), RecordedLocale().codePage);
  }
}
