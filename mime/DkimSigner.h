#pragma once
// DKIM signing (RFC 6376) with RSA-SHA256 or Ed25519-SHA256 (RFC 8463), relaxed/relaxed, over the
// exact bytes of a written message. The signer holds its private key; one signer serves every mail
// of a run, one after the other.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Exception.h"

struct evp_pkey_st;

inline constexpr std::string_view SDkimKeyUnreadable = "Cannot read the DKIM key %s: %s";
inline constexpr std::string_view SDkimKeyType =
    "The DKIM key %s is neither RSA nor Ed25519; DKIM signs with RSA (2048 bits or more) or Ed25519";
inline constexpr std::string_view SDkimKeyTooWeak =
    "The DKIM key %s is RSA of %s bits, too weak: DKIM keys need 2048 bits or more";
inline constexpr std::string_view SDkimDomainMismatch =
    "The sender's domain '%s' is neither the DKIM domain '%s' nor a subdomain of it";
inline constexpr std::string_view SDkimSigningFailed = "DKIM signing failed: %s";

class EIdDkimError : public EIdException {
public:
  using EIdException::EIdException;
};

// Where the signature is published: d= and s=, and the PEM file of the private key.
struct DkimSettings {
  std::string domain;
  std::string selector;
  std::string keyFile;

  bool Enabled() const { return !domain.empty() || !selector.empty() || !keyFile.empty(); }
};

class DkimSigner {
public:
  // Reads the private key (PEM, RSA of 2048 bits or more, or Ed25519). Fails with EIdDkimError
  // naming the file when it cannot be read or is of another type or too weak.
  explicit DkimSigner(DkimSettings settings);
  ~DkimSigner();
  DkimSigner(const DkimSigner&) = delete;
  DkimSigner& operator=(const DkimSigner&) = delete;

  const DkimSettings& Settings() const { return settings_; }

  // Refuses (EIdDkimError) a sender address whose domain is not the signing domain or below it:
  // receivers only give a signature weight when it aligns with From.
  void CheckSender(std::string_view senderAddress) const;

  // The DKIM-Signature header field, folded, each line ended by CR LF, for `message` (a header block,
  // a blank line and the body, lines ended by CR LF) signed at `signingTime`. It signs From, To,
  // Subject, Date, Message-ID, MIME-Version, Content-Type, List-Unsubscribe and
  // List-Unsubscribe-Post, those of them that the message holds (the last of each name).
  std::string SignatureField(std::string_view message, std::time_t signingTime);

private:
  std::string Sign(std::string_view data) const;
  const std::string& BodyHash(std::string_view body);

  DkimSettings settings_;
  // The last body and its hash: a run without merge fields sends the same body to every address,
  // and comparing it costs a fraction of hashing it again.
  std::string lastBody_;
  std::string lastBodyHash_;
  std::unique_ptr<evp_pkey_st, void (*)(evp_pkey_st*)> key_;
  bool ed25519_ = false;
};
