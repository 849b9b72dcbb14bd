/*
 * Builds the header lines of a message from its fields, without writing to the message. One
 * charset decision serves all encoded values. Addresses and free text pass through
 * FittingHeaderValue, which may call the encoder again with a lower word limit until the folded
 * line fits; the other values are set without that step.
 */
#include "mime/IdMessageHeader.h"

#include <algorithm>

#include "mime/IdGlobal.h"
#include "mime/IdHeaderCoder.h"

namespace {

// A NUL byte and bytes from 127 up do not call for quotes.
bool NeedsQuotes(const std::string& item) {
  return std::any_of(item.begin(), item.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 1 && byte <= 32) || c == '"' || c == ',';
  });
}

// The item a"b comes out as "a""b".
std::string Quoted(const std::string& item) {
  std::string quoted = "\"";
  for (const char c : item) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::string CommaText(const TStringList& items) {
  // A lone empty item is written as a pair of quotes to tell it from an empty list, which gives
  // empty text.
  if (items.Count() == 1 && items[0].empty()) return "\"\"";
  std::string text;
  for (std::size_t i = 0; i < items.Count(); ++i) {
    if (i > 0) text += ',';
    text += NeedsQuotes(items[i]) ? Quoted(items[i]) : items[i];
  }
  return text;
}

TIdHeaderList BuildHeader(const TIdMessage& message) {
  const TIdHeaderCharset charset = ChooseHeaderCharset();
  TIdHeaderList header;
  const auto mailbox = [&](std::string_view name, const TIdEMailAddressItem& item) {
    // The name is passed along because it takes up room on the line being measured.
    return FittingHeaderValue(name, [&](std::size_t longest) { return EncodeMailbox(item, charset, longest); });
  };
  const auto mailboxes = [&](std::string_view name, const TIdEMailAddressList& list) {
    return FittingHeaderValue(name, [&](std::size_t longest) { return EncodeMailboxList(list, charset, longest); });
  };
  const auto text = [&](std::string_view name, const std::string& value) {
    // No specials are given: unlike in a display name, a comma or a colon here does not force
    // encoding.
    return FittingHeaderValue(name, [&](std::size_t longest) { return EncodeHeaderText(value, {}, charset, longest); });
  };
  header.SetHeader("From", mailbox("From", message.From()));
  header.SetHeader("Subject", text("Subject", message.Subject));
  header.SetHeader("To", mailboxes("To", message.Recipients()));
  header.SetHeader("Cc", mailboxes("Cc", message.CCList()));
  header.SetHeader("Newsgroups", CommaText(message.NewsGroups()));
  header.SetHeader("Content-Type", message.ContentType);
  if (message.Parts().Count() > 0) header.SetHeader("MIME-Version", "1.0");
  header.SetHeader("Content-Transfer-Encoding", message.ContentTransferEncoding);
  header.SetHeader("Sender", message.Sender().Text());
  header.SetHeader("Reply-To", mailboxes("Reply-To", message.ReplyTo()));
  header.SetHeader("Organization", text("Organization", message.Organization));
  header.SetHeader("Disposition-Notification-To", mailbox("Disposition-Notification-To", message.ReceiptRecipient()));
  header.SetHeader("References", message.References);
  header.SetHeader("Date", InternetDateText(message.UseNowForDate() ? Now() : message.Date));
  // The enumeration's value is shifted by one, so 0 is written as "1" and 2 as "3".
  header.SetHeader("X-Priority", std::to_string(static_cast<int>(message.Priority) + 1));
  header.SetHeader("X-Library", "Corvane 1.0");
  header.AddStrings(message.ExtraHeaders());
  return header;
}
