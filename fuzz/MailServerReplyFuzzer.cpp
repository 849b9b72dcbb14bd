// The readers of an IMAP or POP3 server's responses that the remote mailboxes use on what libcurl
// hands over as text: the UIDs of a search, the UIDVALIDITY, the capabilities, the hierarchy
// separator of a LIST, the personal namespace of a NAMESPACE, a POP3 UIDL listing, and the quoting
// of a mailbox name for a command. The first byte picks which; the rest is the server's text (or
// the name).
//
// Invariants:
// - each reader returns or fails with EMailboxError, nothing else;
// - a UID and the UIDVALIDITY are 1 to 10 digits, each a piece of the text;
// - a separator is at most one character;
// - a namespace prefix holds no CR or LF;
// - a UIDL entry is a message number of digits and a UIDL of 1 to 70 visible ASCII characters;
// - a quoted name is one quoted string that reads back as the name, and no CR or LF in it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "app/mailbox/ImapMailbox.h"
#include "app/mailbox/MailboxError.h"
#include "app/mailbox/Pop3Mailbox.h"

namespace {

bool Digits(std::string_view text, std::size_t most) {
  if (text.empty() || text.size() > most) return false;
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

void CheckQuoted(std::string_view name) {
  const std::string quoted = imapreply::Quoted(name);
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "a quoted string is in quotes");
  FUZZ_CHECK(quoted.find_first_of("\r\n") == std::string::npos, "no line break reaches a command");
  std::string back;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\') ++i;
    else FUZZ_CHECK(quoted[i] != '"', "a quote inside is escaped");
    back += quoted[i];
  }
  FUZZ_CHECK(back == name, "the quoted string reads back as the name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 7) {
      case 0:
        for (const auto& uid : imapreply::FetchedUids(text)) {
          FUZZ_CHECK(Digits(uid, 10), "a UID is digits");
          FUZZ_CHECK(fuzz::Contains(text, uid), "a UID is a piece of the reply");
        }
        break;
      case 1: {
        const std::string value = imapreply::UidValidity(text);
        FUZZ_CHECK(value.empty() || (Digits(value, 10) && fuzz::Contains(text, value)), "a UIDVALIDITY is digits of the reply");
        const std::size_t count = imapreply::Exists(text);
        FUZZ_CHECK(count == 0 || fuzz::Contains(text, std::to_string(count)), "a message count is a number of the reply");
        break;
      }
      case 2:
        imapreply::HasCapability(text, "MOVE");
        imapreply::Enabled(text, "QRESYNC");
        break;
      case 3:
        FUZZ_CHECK(imapreply::ListSeparator(text).size() <= 1, "a separator is one character at most");
        imapreply::Listed(text);
        imapreply::NoSuchMessage(text);
        break;
      case 4:
        for (const auto& entry : pop3reply::UidlListing(text)) {
          FUZZ_CHECK(Digits(entry.number, 10), "a message number is digits");
          FUZZ_CHECK(!entry.uidl.empty() && entry.uidl.size() <= 70, "a UIDL has 1 to 70 characters");
          for (const char c : entry.uidl) FUZZ_CHECK(c > 0x20 && c < 0x7f, "a UIDL is visible ASCII");
        }
        break;
      case 6:
        if (const auto personal = imapreply::PersonalNamespace(text)) {
          FUZZ_CHECK(personal->separator.size() <= 1, "a separator is one character at most");
          FUZZ_CHECK(personal->prefix.find_first_of("\r\n") == std::string::npos, "a prefix is within one line");
        }
        break;
      default:
        CheckQuoted(text);
        break;
    }
  } catch (const EMailboxError&) {
  }
  return 0;
}
