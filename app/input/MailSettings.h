#pragma once
// What each mail of a run carries beyond the page, all off by default (the mail then goes out as it
// always has): a Message-ID, the one-click unsubscribe headers, a DKIM signature, a text part made
// from the page, fields merged from a CSV list, and files attached as they are.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mime/DkimSigner.h"

enum class ListFormat {
  Lines,  // one recipient entry per line
  Csv,    // CSV with a header row; one column holds the address, the others are merge fields
};

inline constexpr const char* DefaultAddressColumn = "email";

struct MailSettings {
  bool messageId = false;       // a fresh "<random@sender's domain>" per mail
  std::string listUnsubscribe;  // an https: or mailto: URL, may hold merge fields; empty: none
  // With a suppression store: the key that signs each mailto URL's unsubscribe token; empty: no token.
  std::vector<unsigned char> unsubscribeKey;
  DkimSettings dkim;            // all three set to sign, none to leave mail unsigned
  bool textFromHtml = false;    // the text/plain part is the page's text instead of empty
  ListFormat listFormat = ListFormat::Lines;
  std::string addressColumn = DefaultAddressColumn;  // the CSV column that holds the address
  std::vector<std::string> attachments;  // files every mail carries as attachments, in this order
};

inline constexpr std::string_view SDkimIncomplete = "DKIM signing needs a domain, a selector and a key file";

// The signer for a run: none when no DKIM setting is given. Reads the key and checks that the
// sender's domain is the signing domain or below it; fails (Exception, EIdDkimError) when a setting
// is missing, the key cannot be used or the domains do not match.
std::shared_ptr<DkimSigner> DkimSignerFor(const DkimSettings& settings, std::string_view senderAddress);
