#include "app/delivery/Fingerprint.h"

// libcrypto's own SHA-256 functions rather than its EVP layer: EVP brings in the provider machinery,
// whose tables cost every run about 3 MB of memory for one digest. OpenSSL 3 marks these functions
// deprecated in favour of EVP; they are kept and exact.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "app/recipients/AddressList.h"
#include "app/delivery/SendRun.h"

namespace {

class Sha256 {
public:
  Sha256() { SHA256_Init(&context_); }
  // Each piece goes in with its length first, so no two different inputs run together alike.
  void AddPiece(std::string_view piece) {
    const std::string length = std::to_string(piece.size()) + ":";
    SHA256_Update(&context_, length.data(), length.size());
    SHA256_Update(&context_, piece.data(), piece.size());
  }
  void AddLines(std::string_view name, const TAddressList& lines) {
    AddPiece(name);
    std::size_t count = 0;
    lines.ForEach([&](std::size_t, std::string_view line) {
      AddPiece(line);
      ++count;
      return true;
    });
    AddPiece(std::to_string(count));  // after the lines: they are read once, as they come
  }
  std::string HexDigest() {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &context_);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    return hex;
  }

private:
  SHA256_CTX context_;
};

}  // namespace

std::string CampaignFingerprint(const TAddressList& list, const SendRunInput& input) {
  Sha256 sha;
  sha.AddLines("list", list);
  sha.AddLines("page", TStringListAddresses(input.pageLines));
  sha.AddPiece("subject");
  sha.AddPiece(input.subject);
  sha.AddPiece("from");
  sha.AddPiece(input.sender);
  return sha.HexDigest();
}
