#pragma once
// The status a report's text gives, for reports without the standard form: the first enhanced
// status code (RFC 3463, "5.1.1") or, without one, the first SMTP reply ("550 ", "421-") that
// begins a line or follows a blank. Words ("unknown user", "mailbox full") are never read.
#include <optional>
#include <string>
#include <string_view>

struct TStatusCode {
  char kind = '4';   // '5' permanent, '4' transient
  std::string code;  // as written: "5.1.1" or "550"
};

std::optional<TStatusCode> FindStatusCode(std::string_view text);

// The kind of an enhanced status code field ("5.1.1 (bad mailbox)"): '2', '4', '5'; 0 for none.
char StatusKind(std::string_view status);
