#include "app/delivery/CampaignMail.h"

#include <algorithm>

#include "app/delivery/SendRun.h"
#include "message/IdMessage.h"

// A CSV list's rows as the run's lines, each under the file line where it begins.
class TCampaignMail::CsvRows : public TAddressList {
public:
  explicit CsvRows(const RecipientList& recipients) : recipients_(recipients) {}

  void ForEach(const OnLine& onLine) const override {
    for (std::size_t entry = 0; entry < recipients_.Count(); ++entry)
      if (!onLine(Rows()[entry].line - 1, recipients_.AddressText(entry))) return;
  }

  // The row that begins at line `index` (from 0).
  std::size_t EntryAt(std::size_t index) const {
    const auto row = std::lower_bound(Rows().begin(), Rows().end(), index + 1,
                                      [](const CsvRow& r, std::size_t line) { return r.line < line; });
    return static_cast<std::size_t>(row - Rows().begin());
  }

private:
  const std::vector<CsvRow>& Rows() const { return recipients_.Csv()->Rows(); }

  const RecipientList& recipients_;
};

TCampaignMail::TCampaignMail(const SendRunInput& input, const TAddressList& listFile,
                             const std::function<TStringList()>& wholeList, const TIdMessage& message)
    : listFile_(listFile) {
  if (input.mail.listFormat == ListFormat::Csv) csvLines_ = wholeList();
  recipients_.emplace(csvLines_, input.mail.listFormat, input.mail.addressColumn);
  if (recipients_->Csv()) csvRows_ = std::make_unique<CsvRows>(*recipients_);
  merge_.emplace(input.mail, *recipients_, message);
  dkim_ = input.mail.dkim;
  sender_ = message.From().Address;
  Signer();  // a key or domain that cannot sign is refused now, before any connection
}

std::shared_ptr<DkimSigner> TCampaignMail::Signer() const { return DkimSignerFor(dkim_, sender_); }

TCampaignMail::~TCampaignMail() = default;

const TAddressList& TCampaignMail::Lines() const {
  if (csvRows_) return *csvRows_;
  return listFile_;
}

void TCampaignMail::Shape(TIdMessage& message, std::size_t index) const {
  merge_->Apply(message, csvRows_ ? csvRows_->EntryAt(index) : index);
}
