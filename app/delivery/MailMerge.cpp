/*
 * Turns the built message into templates once and fills them anew for each mail. The constructor
 * parses the templates and checks them against the whole recipient list, so that bad input fails
 * before the first mail; Apply then only fills and sets. Both sides share one numbering of merge
 * fields: LookUp gives a name its number and Values lays out the values in that order. As the
 * templates are kept apart from the message, Apply can overwrite the same message again and again.
 */
#include "app/delivery/MailMerge.h"

#include "app/suppression/SuppressionEntry.h"
#include "app/suppression/UnsubscribeToken.h"
#include "mime/MessageId.h"
#include "platform/Locale.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::string_view kEmailField = "email";
constexpr std::string_view kOneClick = "List-Unsubscribe=One-Click";
constexpr std::size_t kLongestHeaderLine = 998;
// The frame is 20 octets, which leaves 978 for the URL with its token.
constexpr std::size_t kUnsubscribeLineFrame = std::string_view("List-Unsubscribe: <>").size();
constexpr std::size_t kTokenRoom = std::string_view("?subject=unsubscribe%20").size() + UnsubscribeTokenLength;

bool IsHttps(std::string_view url) { return url.size() >= 6 && SameText(url.substr(0, 6), "https:"); }
bool IsMailto(std::string_view url) { return url.size() >= 7 && SameText(url.substr(0, 7), "mailto:"); }

// The URL goes inside "<...>" of a header that lists URLs separated by commas. Its fields are
// checked apart (blanks inside the braces are allowed), their values are percent-encoded.
void CheckUnsubscribeUrl(const std::string& url, const MergeTemplate& merged, std::size_t fieldCount) {
  // Filling every field with an empty value leaves just the fixed text of the URL, so the scheme
  // has to stand in that text and cannot come from a field.
  const std::string text = merged.Fill(std::vector<std::string_view>(fieldCount), MergeEscape::Url);
  // The explicit length keeps the NUL inside the set from ending it.
  const bool clean = text.find_first_of(std::string_view(" \t\r\n\0<>,", 9)) == std::string::npos;
  if (!clean || !(IsHttps(text) || IsMailto(text))) throw Exception(Format(SBadUnsubscribeUrl, {url}));
}

// The code page of the charset a Content-Type value names ("text/html; charset=big5" is Big5).
std::string CodePageOfContentType(std::string_view contentType) {
  // Lowercasing ASCII keeps the length, so a position found in the copy also fits the original. A
  // value without a charset falls back to the recorded locale.
  const std::string lower = LowerCaseAscii(contentType);
  const std::size_t at = lower.find("charset=");
  if (at == std::string::npos) return RecordedLocale().codePage;
  std::string_view charset = contentType.substr(at + 8);
  charset = charset.substr(0, charset.find_first_of("; \t"));
  // For "\"big5\"" the closing quote is at 5, so 4 characters are taken from position 1.
  if (!charset.empty() && charset.front() == '"') charset = charset.substr(1, charset.find('"', 1) - 1);
  return CodePageOfCharset(charset);
}

}  // namespace

MailMerge::MailMerge(const MailSettings& settings, const RecipientList& recipients, const TIdMessage& message)
    : recipients_(recipients), merging_(recipients.Csv() != nullptr) {
  // Set before any template is parsed, because LookUp hands this number out. With 3 columns they
  // are fields 0 to 2 and the built-in "email" is 3; without a CSV list it is 0.
  if (recipients.Csv()) emailField_ = recipients.Csv()->Columns().size();
  const auto lookup = [this](std::string_view name) { return LookUp(name); };
  if (!settings.listUnsubscribe.empty()) {
    unsubscribe_.emplace(settings.listUnsubscribe, "", lookup, "the unsubscribe URL");
    CheckUnsubscribeUrl(settings.listUnsubscribe, *unsubscribe_, emailField_ + 1);
    oneClick_ = IsHttps(settings.listUnsubscribe);
    if (IsMailto(settings.listUnsubscribe) && !settings.unsubscribeKey.empty())
      unsubscribeSigner_.emplace(settings.unsubscribeKey);
    // Comes after the signer is set up, whose presence adds the token's room to each length.
    CheckUnsubscribeLengths();
  }
  if (settings.messageId) {
    messageIdDomain_ = MessageIdDomain(message.From().Address);
    messageId_ = true;
  }
  if (merging_) {
    subject_.emplace(message.Subject, RecordedLocale().codePage, lookup, "the subject");
    page_ = PartLines(message, "text/html", "the page");
    text_ = PartLines(message, "text/plain", "the text made from the page");
    CheckSubjectValues();
  }
}

std::optional<std::size_t> MailMerge::LookUp(std::string_view name) const {
  // A column named like the built-in field wins over it.
  if (const CsvList* csv = recipients_.Csv())
    if (const auto column = csv->FindColumn(name)) return column;
  if (SameText(name, kEmailField)) return emailField_;
  return std::nullopt;
}

// The first text part of that content type, one template per line; a line's number in messages
// counts from 1, as an editor shows it.
std::optional<MailMerge::PartTemplate> MailMerge::PartLines(const TIdMessage& message, std::string_view contentType,
                                                            std::string_view where) const {
  const auto lookup = [this](std::string_view name) { return LookUp(name); };
  const TIdMessageParts& parts = message.Parts();
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    const auto* text = dynamic_cast<const TIdText*>(&parts[i]);
    if (text == nullptr || !LowerCaseAscii(text->ContentType()).starts_with(contentType)) continue;
    // Apply goes back to the part by this index and casts it without a check, so the message it
    // gets must have its parts in the same places as this one.
    PartTemplate part{i, {}};
    const std::string codePage = CodePageOfContentType(text->ContentType());
    const TStringList& lines = text->Body();
    for (std::size_t line = 0; line < lines.Count(); ++line)
      part.lines.emplace_back(lines[line], codePage, lookup, std::string(where) + ", line " + std::to_string(line + 1));
    return part;
  }
  return std::nullopt;
}

// A value with a line break would end the Subject header early; refuse the list before anything
// is sent rather than stop at that row.
void MailMerge::CheckSubjectValues() const {
  // Called only when merging, so there is a CSV list to dereference.
  const CsvList& csv = *recipients_.Csv();
  for (const std::size_t field : subject_->Fields()) {
    // The built-in "email" has no column: its number is one past the end of row.values.
    if (field == emailField_) continue;
    for (const CsvRow& row : csv.Rows())
      if (row.values[field].find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw Exception(Format(SLineBreakInSubjectField, {std::to_string(row.line), csv.Columns()[field]}));
  }
}

// A header line over 998 octets is refused by servers (RFC 5322 2.1.1), and a URL has no blank to
// fold at: a long merged value refuses the list before anything is sent rather than fail that row.
void MailMerge::CheckUnsubscribeLengths() const {
  TIdEMailAddressList recipients;
  // Each entry is filled just as Apply would fill it, since one long value is enough to pass the
  // limit. A URL of 978 octets still fits (20 + 978 = 998); 979 is refused.
  for (std::size_t entry = 0; entry < recipients_.Count(); ++entry) {
    recipients.SetAddressesText(recipients_.AddressText(entry));
    const std::string_view first = recipients.Count() > 0 ? std::string_view(recipients[0].Address) : "";
    const std::size_t length =
        unsubscribe_->Fill(Values(first, entry), MergeEscape::Url).size() + (unsubscribeSigner_ ? kTokenRoom : 0);
    if (kUnsubscribeLineFrame + length <= kLongestHeaderLine) continue;
    const CsvList* csv = recipients_.Csv();
    throw Exception(Format(SUnsubscribeTooLong, {std::to_string(csv ? csv->Rows()[entry].line : entry + 1),
                                                 std::to_string(length)}));
  }
}

// The order must match LookUp's numbers. The values are views into the list's rows and the
// caller's string, so both must outlive the result.
std::vector<std::string_view> MailMerge::Values(std::string_view firstRecipient, std::size_t entry) const {
  std::vector<std::string_view> values;
  if (const CsvList* csv = recipients_.Csv())
    for (const std::string& value : csv->Rows()[entry].values) values.emplace_back(value);
  values.emplace_back(firstRecipient);
  return values;
}

void MailMerge::Apply(TIdMessage& message, std::size_t entry) const {
  if (!Active()) return;
  // The recipients must be set by now: the first one fills "email" and is the address the token is
  // made for.
  const std::vector<std::string_view> values =
      Values(message.Recipients().Count() > 0 ? std::string_view(message.Recipients()[0].Address) : "", entry);
  if (merging_) {
    message.Subject = subject_->Fill(values, MergeEscape::None);
    for (const auto* part : {&page_, &text_}) {
      if (!*part) continue;
      TStringList lines;
      // Only the page is HTML, where a value holding "<" or "&" could otherwise break the markup;
      // the text part takes values as they are.
      const MergeEscape escape = part == &page_ ? MergeEscape::Html : MergeEscape::None;
      for (const MergeTemplate& line : (*part)->lines) lines.Add(line.Fill(values, escape));
      static_cast<TIdText&>(message.Parts()[(*part)->partIndex]).SetBody(lines);
    }
  }
  // Made anew on each call, so no two mails share an ID.
  if (messageId_) message.ExtraHeaders().SetHeader("Message-ID", NewMessageId(*messageIdDomain_));
  if (unsubscribe_) {
    std::string url = unsubscribe_->Fill(values, MergeEscape::Url);
    if (unsubscribeSigner_) {
      // Values puts the first recipient last. An address that cannot be normalised is signed as it
      // stands.
      const std::string_view first = values.back();
      url = WithUnsubscribeToken(url, UnsubscribeToken(*unsubscribeSigner_, NormalisedAddress(first).value_or(std::string(first))));
    }
    message.ExtraHeaders().SetHeader("List-Unsubscribe", "<" + url + ">");
    if (oneClick_) message.ExtraHeaders().SetHeader("List-Unsubscribe-Post", kOneClick);
  }
}
