/*
 * Gives address lines and CSV rows one interface by entry number: whether csv_ is set picks the
 * source, and MailCount parses each entry's address text to see whether it yields a mail.
 */
#include "app/recipients/RecipientList.h"

#include "message/IdEMailAddress.h"

RecipientList::RecipientList(const TStringList& addressLines, ListFormat format, std::string_view addressColumn)
    : lines_(addressLines) {
  if (format == ListFormat::Csv) csv_.emplace(addressLines, addressColumn);
}

const std::string& RecipientList::AddressText(std::size_t entry) const {
  if (!csv_) return lines_[entry];
  return csv_->Rows()[entry].values[csv_->AddressColumn()];
}

std::size_t RecipientList::MailCount() const {
  TIdEMailAddressList recipients;
  std::size_t count = 0;
  for (std::size_t entry = 0; entry < Count(); ++entry) {
    recipients.SetAddressesText(AddressText(entry));
    // An entry with several recipients still counts once.
    if (recipients.Count() != 0) ++count;
  }
  return count;
}
