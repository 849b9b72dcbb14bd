#pragma once
// A campaign of the engine itself (no command around it) to ReaderList(lines) over one SMTP
// connection to a server on 127.0.0.1: the page's message, the real clock, a stop nobody asks for,
// a report nobody reads, and a journal where the test names one. A test sets what it is about in
// `smtp` and `settings` before Run.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/delivery/Campaign.h"
#include "app/delivery/CampaignClock.h"
#include "app/delivery/CampaignConnection.h"
#include "app/delivery/Journal.h"
#include "app/input/MemoText.h"
#include "app/input/RunInput.h"
#include "app/input/StopSwitch.h"
#include "app/page/BuildMessage.h"
#include "app/page/InlineImages.h"
#include "app/recipients/AddressList.h"
#include "smtp/IdSMTP.h"
#include "support/app/CampaignFakes.h"
#include "support/app/CampaignSupport.h"

namespace campaigntest {

class SmtpCampaign {
public:
  // `page`: the page's text, its lines ended by CR LF.
  SmtpCampaign(int port, int lines, std::string_view page) {
    input_.addressLines = MemoLines(ReaderList(lines));
    input_.pageLines = MemoLines(page);
    smtp.Port = port;
    smtp.ReadTimeout = 5000;  // a server that went wrong fails the test instead of hanging it
  }

  // Keeps going past refusals, retrying after 10, 20 and 40 ms.
  void KeepGoingQuickly() {
    settings.keepGoing = true;
    settings.waits = TRetrySchedule({std::chrono::milliseconds(10), std::chrono::milliseconds(20),
                                     std::chrono::milliseconds(40)});
  }

  // Runs it through, its rows into a new journal at `journal` unless that is empty (closed when
  // this returns).
  TCampaignResult Run(const std::filesystem::path& journal = {}) {
    const auto message = BuildMessage(input_, BuildImageExtensions());
    TSmtpCampaignConnection connection(smtp, {TRelay("127.0.0.1")});
    TSteadyCampaignClock clock;
    TStopSwitch stop;
    NullReport report;
    const TStringListAddresses addresses(input_.addressLines);
    TCampaign campaign(connection, *message, addresses, settings, clock, stop, report);
    std::unique_ptr<TJournal> rows;
    if (!journal.empty()) rows = TJournal::CreateNew(journal.string());
    campaign.SetJournal(rows.get());
    return campaign.Run();
  }

  TIdSMTP smtp;
  TCampaignSettings settings;

private:
  SendRunInput input_;
};

}  // namespace campaigntest
