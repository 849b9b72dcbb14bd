#include "mime/DkimSigner.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "coders/IdCoder3To4.h"
#include "message/IdEMailAddress.h"
#include "mime/DkimCanonicalization.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

constexpr int kMinimumRsaBits = 2048;
constexpr std::size_t kFoldWidth = 76;  // a signature line stays inside the 78 characters of RFC 5322

// The header fields a signature covers, when present; receivers look for these.
constexpr std::array<std::string_view, 9> kSignedFields = {
    "From", "To", "Subject", "Date", "Message-ID", "MIME-Version", "Content-Type", "List-Unsubscribe",
    "List-Unsubscribe-Post"};

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The reason OpenSSL gives for its last failure, and its error queue emptied.
std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string Sha256(std::string_view data, bool relaxedBody) {
  DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    throw EIdDkimError(Format(SDkimSigningFailed, {OpenSslReason()}));
  const auto update = [&](std::string_view piece) { EVP_DigestUpdate(context.get(), piece.data(), piece.size()); };
  if (relaxedBody)
    RelaxedBody(data, update);
  else
    update(data);
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &size);
  digest.resize(size);
  return digest;
}

bool SameName(std::string_view a, std::string_view b) { return LowerCaseAscii(a) == LowerCaseAscii(b); }

// The field of each name in kSignedFields that the message holds (the last of that name, as a
// verifier picks them from the bottom up), in the order of kSignedFields.
std::vector<std::string_view> FieldsToSign(const std::vector<std::string_view>& fields) {
  std::vector<std::string_view> chosen;
  for (const std::string_view name : kSignedFields) {
    for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
      if (SameName(FieldName(*field), name)) {
        chosen.push_back(*field);
        break;
      }
    }
  }
  return chosen;
}

// Lays out a header field in lines of at most kFoldWidth characters: a tag goes on the line when it
// fits, else on a continuation line; pieces of one tag value follow without a blank, where the
// syntax allows a fold (after a ":" of h=, anywhere in b=).
class FoldedField {
public:
  explicit FoldedField(std::string_view start) : text_(start), lineLength_(start.size()) {}

  void AddTag(std::string_view piece) { Add(piece, " "); }
  void Continue(std::string_view piece) { Add(piece, ""); }
  const std::string& Text() const { return text_; }

private:
  void Add(std::string_view piece, std::string_view separator) {
    if (lineLength_ + separator.size() + piece.size() > kFoldWidth) {
      text_ += "\r\n\t";
      lineLength_ = 1;
    } else {
      text_ += separator;
      lineLength_ += separator.size();
    }
    text_ += piece;
    lineLength_ += piece.size();
  }

  std::string text_;
  std::size_t lineLength_;
};

}  // namespace

DkimSigner::DkimSigner(DkimSettings settings) : settings_(std::move(settings)), key_(nullptr, EVP_PKEY_free) {
  settings_.domain = LowerCaseAscii(settings_.domain);
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(settings_.keyFile.c_str(), "rb"), std::fclose);
  if (!file) throw EIdDkimError(Format(SDkimKeyUnreadable, {settings_.keyFile, std::strerror(errno)}));
  // No passphrase: a protected key fails here instead of prompting on the terminal.
  const auto noPassphrase = [](char*, int, int, void*) { return 0; };
  key_.reset(PEM_read_PrivateKey(file.get(), nullptr, noPassphrase, nullptr));
  if (!key_)
    throw EIdDkimError(Format(SDkimKeyUnreadable, {settings_.keyFile, "not an unprotected PEM private key"}));
  ERR_clear_error();
  const int type = EVP_PKEY_get_base_id(key_.get());
  ed25519_ = type == EVP_PKEY_ED25519;
  if (!ed25519_ && type != EVP_PKEY_RSA) throw EIdDkimError(Format(SDkimKeyType, {settings_.keyFile}));
  if (const int bits = EVP_PKEY_get_bits(key_.get()); !ed25519_ && bits < kMinimumRsaBits)
    throw EIdDkimError(Format(SDkimKeyTooWeak, {settings_.keyFile, std::to_string(bits)}));
}

DkimSigner::~DkimSigner() = default;

void DkimSigner::CheckSender(std::string_view senderAddress) const {
  const std::string domain = AddressDomain(senderAddress);
  const std::string& signing = settings_.domain;
  const bool aligned = domain == signing || (domain.size() > signing.size() && domain.ends_with(signing) &&
                                             domain[domain.size() - signing.size() - 1] == '.');
  if (!aligned) throw EIdDkimError(Format(SDkimDomainMismatch, {domain, settings_.domain}));
}

std::string DkimSigner::SignatureField(std::string_view message, std::time_t signingTime) {
  const MessageSections sections = SplitMessage(message);
  const std::vector<std::string_view> signedFields = FieldsToSign(sections.fields);

  FoldedField field("DKIM-Signature: v=1;");
  field.AddTag(ed25519_ ? "a=ed25519-sha256;" : "a=rsa-sha256;");
  field.AddTag("c=relaxed/relaxed;");
  field.AddTag("d=" + settings_.domain + ";");
  field.AddTag("s=" + settings_.selector + ";");
  field.AddTag("t=" + std::to_string(signingTime) + ";");
  for (std::size_t i = 0; i < signedFields.size(); ++i) {
    std::string name = LowerCaseAscii(FieldName(signedFields[i]));
    name += i + 1 < signedFields.size() ? ':' : ';';
    if (i == 0)
      field.AddTag("h=" + name);
    else
      field.Continue(name);
  }
  field.AddTag("bh=" + BodyHash(sections.body) + ";");
  field.AddTag("b=");

  // The signed data: the chosen fields, then this field with an empty b= and no line end.
  std::string data;
  for (const std::string_view signedField : signedFields) data += RelaxedHeaderField(signedField);
  data += RelaxedHeaderField(field.Text(), false);

  const std::string signature = EncodeBase64String(Sign(data));
  constexpr std::size_t kPiece = 64;
  for (std::size_t at = 0; at < signature.size(); at += kPiece) field.Continue(std::string_view(signature).substr(at, kPiece));
  return field.Text() + "\r\n";
}

const std::string& DkimSigner::BodyHash(std::string_view body) {
  if (lastBodyHash_.empty() || body != lastBody_) {
    lastBodyHash_ = EncodeBase64String(Sha256(body, true));
    lastBody_.assign(body);
  }
  return lastBodyHash_;
}

// RSA signs the data with SHA-256 (PKCS #1 v1.5); Ed25519 signs the SHA-256 digest of the data
// (RFC 8463 3).
std::string DkimSigner::Sign(std::string_view data) const {
  const std::string digest = ed25519_ ? Sha256(data, false) : std::string();
  const std::string_view input = ed25519_ ? std::string_view(digest) : data;
  DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(static_cast<std::size_t>(EVP_PKEY_get_size(key_.get())), '\0');
  std::size_t size = signature.size();
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, ed25519_ ? nullptr : EVP_sha256(), nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
    throw EIdDkimError(Format(SDkimSigningFailed, {OpenSslReason()}));
  signature.resize(size);
  return signature;
}
