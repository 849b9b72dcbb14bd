/*
 * Streams length-prefixed pieces into one SHA-256 context, which the digest call finishes.
 */
#include "app/delivery/Sha256.h"

void TSha256::AddPiece(std::string_view piece) {
  // "ab" is hashed as "2:ab"; the colon keeps a piece's leading digits apart from its length.
  const std::string length = std::to_string(piece.size()) + ":";
  SHA256_Update(&context_, length.data(), length.size());
  SHA256_Update(&context_, piece.data(), piece.size());
}

std::string TSha256::HexDigest() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, &context_);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : digest) {
    // High half first, so 0xa5 gives "a5".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}
