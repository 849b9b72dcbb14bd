#pragma once
// A campaign run as the headless command and the window start it: everything is checked and built
// before any connection (the relays and port, the sender, the message and its images, each line's
// mail, the journal), then the engine runs over as many connections as the settings ask. The run
// holds the lock of its journal (JournalLock.h) from before it reads it until it has closed it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/delivery/Campaign.h"
#include "app/delivery/CampaignMail.h"
#include "app/delivery/CampaignStore.h"
#include "app/delivery/JournalLock.h"
#include "app/delivery/JournalState.h"
#include "app/input/WorkingFolder.h"
#include "platform/StringList.h"

class TIdSMTP;
class TJournal;
struct SendRunInput;

class TCampaignRun {
public:
  // The whole list's lines, wanted only for a CSV list.
  using WholeList = std::function<TStringList()>;

  // A refused setting, an image that cannot be read (keep-going), a list, merge field or DKIM key
  // that cannot be used, or a journal that cannot be created or resumed fails with its exception:
  // EJournalInUse when another run holds the journal.
  // `journalPath` (empty: none) must be absolute: from here on the page's folder is the working
  // directory, as must `store.path`. Sets `smtp`'s host and port; its security is the caller's to
  // set before Run. A store that is refused, or a bounce address that cannot be, fails with its
  // exception (ESqliteError, ESuppressionStore, EBounceAddress).
  TCampaignRun(TIdSMTP& smtp, const SendRunInput& input, const TAddressList& list, const WholeList& wholeList,
               const TCampaignSettings& settings, const std::string& journalPath, bool resume,
               const TStoreUse& store = {});
  ~TCampaignRun();
  TCampaignRun(const TCampaignRun&) = delete;
  TCampaignRun& operator=(const TCampaignRun&) = delete;

  // The lines the run goes through (a CSV list's rows under the lines they begin on).
  const TAddressList& Lines() const { return mail_->Lines(); }

  // Runs over `smtp` and, for more connections, clients set up as it is (a security warning of any
  // of them goes to the report). The journal is synced and closed when it returns.
  TCampaignResult Run(TCampaignClock& clock, TStopSwitch& stop, TCampaignReport& report);

private:
  struct ExtraConnection;

  void OpenJournal(const std::string& path, bool resume, const std::string& fingerprint);
  void UseStore(const TStoreUse& use);

  TIdSMTP& smtp_;
  const SendRunInput& input_;
  TCampaignSettings settings_;
  std::vector<TRelay> relays_;
  std::optional<TWorkingFolder> pageFolder_;
  std::unique_ptr<TIdMessage> message_;
  std::unique_ptr<TCampaignMail> mail_;
  std::unique_ptr<TCampaignStore> store_;
  std::optional<TJournalLock> journalLock_;  // before the journal: released after it closes
  std::optional<TJournalState> earlier_;
  std::unique_ptr<TJournal> journal_;
};
