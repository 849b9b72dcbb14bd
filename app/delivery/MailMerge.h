#pragma once
// What changes from one mail of a run to the next beyond its recipients, as the mail settings ask:
// the subject, page and text part merged with the recipient's CSV fields, a fresh Message-ID, and
// the List-Unsubscribe headers with the recipient's URL (a mailto URL with the token that lets a
// request to unsubscribe be told from a forged one, when a store is in use). With no such setting nothing changes, and
// the run sends its one message as it was built.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/input/MailSettings.h"
#include "app/recipients/MergeTemplate.h"
#include "app/recipients/RecipientList.h"
#include "app/suppression/BounceTag.h"
#include "message/IdMessage.h"

inline constexpr std::string_view SBadUnsubscribeUrl =
    "The unsubscribe URL '%s' must begin with https: or mailto: and hold no blanks, commas or angle brackets";
inline constexpr std::string_view SUnsubscribeTooLong =
    "The unsubscribe URL of the list's line %s is %s octets long: its header line would pass the 998 "
    "octets that servers take";
inline constexpr std::string_view SLineBreakInSubjectField =
    "The list's line %s has a CR, LF or NUL in the field '%s', which the subject uses";

class MailMerge {
public:
  // Takes the templates from the built message (its subject, its text/html and text/plain parts)
  // and checks everything before a connection is opened: the unsubscribe URL, every merge field in
  // it, in the subject, the page and the text (EMergeFieldError naming the field and where it is),
  // the subject's fields holding no line break in any row, and the sender's domain for Message-IDs.
  // Merge fields are "email" (the list's column of that name, else the mail's first recipient) and,
  // with a CSV list, its columns; the subject, page and text are merged only for a CSV list.
  MailMerge(const MailSettings& settings, const RecipientList& recipients, const TIdMessage& message);

  // Whether Apply changes anything.
  bool Active() const { return messageId_ || unsubscribe_ || merging_; }

  // Sets what the mail of `entry` carries into the message, whose Recipients hold that entry's
  // recipients already.
  void Apply(TIdMessage& message, std::size_t entry) const;

private:
  // A part's lines as templates, one per line.
  struct PartTemplate {
    std::size_t partIndex = 0;
    std::vector<MergeTemplate> lines;
  };

  std::optional<std::size_t> LookUp(std::string_view name) const;
  std::optional<PartTemplate> PartLines(const TIdMessage& message, std::string_view contentType,
                                        std::string_view where) const;
  void CheckSubjectValues() const;
  void CheckUnsubscribeLengths() const;
  // The merge values of `entry`: its CSV fields, then "email" (its first recipient).
  std::vector<std::string_view> Values(std::string_view firstRecipient, std::size_t entry) const;

  const RecipientList& recipients_;
  std::size_t emailField_ = 0;  // the field number of "email" when the list has no such column
  std::string pageCodePage_;

  std::optional<std::string> messageIdDomain_;
  bool messageId_ = false;
  std::optional<MergeTemplate> unsubscribe_;
  bool oneClick_ = false;  // an https URL: List-Unsubscribe-Post too (RFC 8058)
  std::optional<TBounceTagger> unsubscribeSigner_;  // a mailto URL with a store: each mail's token

  bool merging_ = false;
  std::optional<MergeTemplate> subject_;
  std::optional<PartTemplate> page_;
  std::optional<PartTemplate> text_;
};
