#pragma once
// SHA-256 over a sequence of pieces, each taken with its length in front, so that no two different
// sequences run together alike ("ab","c" and "a","bc" differ). The journal's fingerprint and its
// chain column are made with it.
#include <string>
#include <string_view>

// libcrypto's own SHA-256 functions rather than its EVP layer: EVP brings in the provider machinery,
// whose tables cost every run about 3 MB of memory for one digest. OpenSSL 3 marks these functions
// deprecated in favour of EVP; they are kept and exact.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

class TSha256 {
public:
  TSha256() { SHA256_Init(&context_); }
  void AddPiece(std::string_view piece);
  // The digest in lower-case hexadecimal, 64 digits; the object is used up.
  std::string HexDigest();

private:
  SHA256_CTX context_;
};
