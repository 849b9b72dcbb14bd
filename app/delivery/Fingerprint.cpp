#include "app/delivery/Fingerprint.h"

#include "app/delivery/SendRun.h"
#include "app/delivery/Sha256.h"
#include "app/recipients/AddressList.h"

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

}  // namespace

std::string CampaignFingerprint(const TAddressList& list, const SendRunInput& input) {
  TSha256 sha;
  AddLines(sha, "list", list);
  AddLines(sha, "page", TStringListAddresses(input.pageLines));
  sha.AddPiece("subject");
  sha.AddPiece(input.subject);
  sha.AddPiece("from");
  sha.AddPiece(input.sender);
  return sha.HexDigest();
}
