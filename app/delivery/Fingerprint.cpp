#include "app/delivery/Fingerprint.h"

#include <filesystem>

#include "app/delivery/SendRun.h"
#include "app/delivery/Sha256.h"
#include "app/recipients/AddressList.h"
#include "platform/Stream.h"

namespace {

void AddLines(TSha256& sha, std::string_view name, const TAddressList& lines) {
  sha.AddPiece(name);
  std::size_t count = 0;
  lines.ForEach([&](std::size_t, std::string_view line) {
    sha.AddPiece(line);
    ++count;
    return true;
  });
  sha.AddPiece(std::to_string(count));  // after the lines: they are read once, as they come
}

// The file's contents as a digest of its own, read in pieces so a large file is never held whole.
std::string ContentDigest(const std::string& path) {
  TFileStream file(path, TFileStream::Mode::OpenRegular);
  TSha256 sha;
  std::string piece(1 << 16, '\0');
  while (const std::size_t got = file.Read(piece.data(), piece.size())) sha.AddPiece(std::string_view(piece).substr(0, got));
  return sha.HexDigest();
}

// Only a run with attachments adds them: a journal written before they counted, or by a run
// without any, keeps the digest it had.
void AddAttachments(TSha256& sha, const std::vector<std::string>& files) {
  if (files.empty()) return;
  sha.AddPiece("attachments");
  for (const std::string& file : files) {
    sha.AddPiece(std::filesystem::path(file).filename().string());
    sha.AddPiece(ContentDigest(file));
  }
  sha.AddPiece(std::to_string(files.size()));
}

}  // namespace

std::string CampaignFingerprint(const TAddressList& list, const SendRunInput& input) {
  TSha256 sha;
  AddLines(sha, "list", list);
  AddLines(sha, "page", TStringListAddresses(input.pageLines));
  sha.AddPiece("subject");
  sha.AddPiece(input.subject);
  sha.AddPiece("from");
  sha.AddPiece(input.sender);
  AddAttachments(sha, input.mail.attachments);
  return sha.HexDigest();
}
