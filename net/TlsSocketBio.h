#pragma once
// An OpenSSL BIO over a non-blocking socket that sends with MSG_NOSIGNAL: a peer that has gone
// never raises SIGPIPE (OpenSSL's own socket BIO writes with write()). The method is owned by the
// caller and must outlive every BIO made from it.
#include <openssl/bio.h>

#include <memory>

struct TlsBioMethodFree {
  void operator()(BIO_METHOD* method) const;
};
using TlsBioMethod = std::unique_ptr<BIO_METHOD, TlsBioMethodFree>;

TlsBioMethod NewSocketBioMethod();
// A BIO on `handle`, which stays open when the BIO goes; null when out of memory.
BIO* NewSocketBio(const BIO_METHOD* method, int handle);
