#pragma once
// The entries a run sends to: the address lines as they are, or the rows of a CSV list with their
// merge fields. An entry whose address yields no recipient is skipped, not sent.
#include <cstddef>
#include <optional>
#include <string>

#include "app/recipients/CsvList.h"
#include "app/input/MailSettings.h"
#include "platform/StringList.h"

class RecipientList {
public:
  // Reads `addressLines` as `format` says; a CSV list that cannot be read fails with ECsvListError.
  // The lines must outlive the list.
  RecipientList(const TStringList& addressLines, ListFormat format, std::string_view addressColumn);

  std::size_t Count() const { return csv_ ? csv_->Rows().size() : lines_.Count(); }
  // What the message's Recipients are set from: the line, or the row's address field.
  const std::string& AddressText(std::size_t entry) const;
  // The CSV list with the merge fields, none for address lines.
  const CsvList* Csv() const { return csv_ ? &*csv_ : nullptr; }
  // The number of entries that yield a recipient: the mails a run sends.
  std::size_t MailCount() const;

private:
  const TStringList& lines_;
  std::optional<CsvList> csv_;
};
