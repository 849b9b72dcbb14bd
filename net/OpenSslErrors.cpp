/*
 * Drains OpenSSL's error queue and words its newest code, using the fallback when that code has no
 * text.
 */
#include "net/OpenSslErrors.h"

#include <openssl/err.h>

std::string TakeOpenSslReason(const std::string& fallback) {
  unsigned long last = 0;
  while (const unsigned long code = ERR_get_error()) last = code;
  if (last == 0) return fallback;
  const char* reason = ERR_reason_error_string(last);
  return reason != nullptr ? reason : fallback;
}
