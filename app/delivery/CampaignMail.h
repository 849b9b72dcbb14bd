#pragma once
// What a campaign run makes of its one built message for each line, as the mail settings ask: the
// line's merge fields (a CSV list), a Message-ID, the List-Unsubscribe headers; and the DKIM signer
// that signs each mail. Address lines come straight from their file as the run goes; a CSV list is
// read whole, since a quoted field may span lines and the merge needs its columns.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/recipients/AddressList.h"
#include "app/delivery/MailMerge.h"
#include "app/recipients/RecipientList.h"
#include "mime/DkimSigner.h"
#include "platform/StringList.h"

struct SendRunInput;
class TIdMessage;

class TCampaignMail {
public:
  // `listFile` is the list read line by line; `wholeList` gives all its lines at once, wanted only
  // for a CSV list. Checks everything the plain run checks before it connects (the CSV list, merge
  // fields, the unsubscribe URL, the DKIM key and domain), failing with their exceptions.
  TCampaignMail(const SendRunInput& input, const TAddressList& listFile, const std::function<TStringList()>& wholeList,
                const TIdMessage& message);
  ~TCampaignMail();
  TCampaignMail(const TCampaignMail&) = delete;
  TCampaignMail& operator=(const TCampaignMail&) = delete;

  // The lines the run goes through. A line's index is its line in the file, from 0, so the
  // journal names a CSV row by the line where it begins (the header is line 1).
  const TAddressList& Lines() const;
  // Sets what the mail of the line at `index` carries into `message`, whose Recipients hold that
  // line's recipients already.
  void Shape(TIdMessage& message, std::size_t index) const;
  // A signer for one connection's mails (a signer keeps the hash of the last body it saw, so
  // connections that send at the same time each need their own); none without DKIM settings.
  std::shared_ptr<DkimSigner> Signer() const;

private:
  class CsvRows;

  const TAddressList& listFile_;
  TStringList csvLines_;  // a CSV list's lines; empty for address lines
  std::optional<RecipientList> recipients_;
  std::unique_ptr<CsvRows> csvRows_;
  std::optional<MailMerge> merge_;
  DkimSettings dkim_;
  std::string sender_;
};
