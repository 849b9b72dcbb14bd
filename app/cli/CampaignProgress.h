#pragma once
// How the headless command shows a campaign run: an updating progress line on standard error
// (rewritten in place on a terminal, a line every few seconds otherwise) and the closing summary.
#include <chrono>
#include <ostream>
#include <string>

#include "app/delivery/Campaign.h"

class TCampaignProgress : public TCampaignReport {
public:
  TCampaignProgress(std::ostream& err, bool terminal);
  void ShowProgress(const TCampaignCounts& counts) override;
  void ShowNotice(const std::string& text) override;
  // Ends the updating line before anything else is written below it.
  void EndLine();

private:
  using Clock = std::chrono::steady_clock;
  std::string Line(const TCampaignCounts& counts) const;

  std::ostream& err_;
  bool terminal_;
  Clock::time_point started_;
  Clock::time_point lastShown_;
  std::size_t settledAtStart_ = 0;  // lines an earlier run settled, left out of the rate
  bool lineOpen_ = false;
  bool shownDone_ = false;
};

// 1234567 as "1,234,567".
std::string Grouped(std::size_t number);

// "Sent 9,996 of 10,000 mails through smtp.example.net:587: 2 refused, 1 deferred, 1 uncertain.
// Journal: campaign.csv" (no journal part without a journal), then, when several relays took
// mails, a line for each: "  a.example.net:25: 5,000 delivered, 1 refused, 0 deferred, 0 uncertain".
std::string CampaignSummary(const TCampaignResult& result, const std::string& journalPath);
