/*
 * Hashes the address list, the page, the subject and the sender into one SHA-256 digest in
 * hexadecimal. The pieces go in one after another in a fixed order, each list preceded by its name
 * and line count, so changing a name or the order gives the same input a different digest.
 */
#include "app/Fingerprint.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "app/SendRun.h"

namespace {

class Sha256 {
public:
  Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 is not available");
  }
  // Each piece goes in with its length first, so no two different inputs run together alike.
  void AddPiece(std::string_view piece) {
    // "ab" then "c" goes in as "2:ab1:c", "a" then "bc" as "1:a2:bc".
    const std::string length = std::to_string(piece.size()) + ":";
    EVP_DigestUpdate(context_.get(), length.data(), length.size());
    EVP_DigestUpdate(context_.get(), piece.data(), piece.size());
  }
  void AddLines(std::string_view name, const TStringList& lines) {
    AddPiece(name);
    AddPiece(std::to_string(lines.Count()));
    for (const std::string& line : lines) AddPiece(line);
  }
  std::string HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // This finishes the context, so HexDigest is called once per object and after the last piece.
    EVP_DigestFinal_ex(context_.get(), digest, &size);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
      // High half first: byte 0xAF becomes "af".
      hex += kDigits[digest[i] >> 4];
      hex += kDigits[digest[i] & 15];
    }
    return hex;
  }

private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

}  // namespace

std::string CampaignFingerprint(const SendRunInput& input) {
  Sha256 sha;
  sha.AddLines("list", input.addressLines);
  sha.AddLines("page", input.pageLines);
  sha.AddPiece("subject");
  sha.AddPiece(input.subject);
  sha.AddPiece("from");
  sha.AddPiece(input.sender);
  return sha.HexDigest();
}
