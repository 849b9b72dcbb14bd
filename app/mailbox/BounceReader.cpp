#include "app/mailbox/BounceReader.h"

#include <openssl/evp.h>

#include <algorithm>

#include "app/mailbox/IncomingMail.h"

std::string ReportId(const TIncomingMail& mail, std::string_view bytes) {
  if (!mail.messageId.empty()) return "<" + mail.messageId + ">";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "sha256:";
  for (unsigned int i = 0; i < length; ++i) (id += kHex[digest[i] >> 4]) += kHex[digest[i] & 15];
  return id;
}

TBounceReader::TBounceReader(TSuppressionStore& store, const TBounceReading& reading)
    : store_(store), reading_(reading), classifier_(store) {}

void TBounceReader::Count(const std::vector<TReportDecision>& decisions) {
  ++counts_.read;
  const auto any = [&](TReportClass kind) {
    return std::ranges::any_of(decisions, [kind](const TReportDecision& d) { return d.kind == kind; });
  };
  if (std::ranges::any_of(decisions, &TReportDecision::ours)) ++counts_.attributed;
  for (const TReportDecision& decision : decisions) {
    if (decision.kind == TReportClass::Hard) ++counts_.hard;
    if (decision.kind == TReportClass::Soft) ++counts_.soft;
    if (decision.kind == TReportClass::Complaint) ++counts_.complaints;
    if (decision.kind == TReportClass::Unsubscribe) ++counts_.unsubscribes;
  }
  if (any(TReportClass::AutoReply)) ++counts_.autoReplies;
  else if (any(TReportClass::Ignored)) ++counts_.ignored;
  else if (std::ranges::all_of(decisions, [](const TReportDecision& d) { return d.kind == TReportClass::NotOurs; }))
    ++counts_.notOurs;
}

void TBounceReader::Read(TMailboxSource& source, const DecisionSink& each,
                         const std::function<std::chrono::system_clock::time_point()>& now) {
  for (const std::string& id : source.MessageIds()) {
    const std::string bytes = source.Fetch(id);
    const TIncomingMail mail = ReadIncomingMail(bytes);
    const std::string reportId = ReportId(mail, bytes);
    const std::vector<TReportDecision> decisions = classifier_.Classify(mail, reportId);
    const bool ours = std::ranges::any_of(decisions, &TReportDecision::ours);
    // A message not of ours leaves no trace in the store either.
    if (ours && !reading_.dryRun) {
      const TScoreOutcome outcome = ScoreReport(store_, reportId, decisions, reading_.rule, now());
      if (outcome.repeated) ++counts_.repeated;
      counts_.suppressed += outcome.suppressed.size();
    }
    Count(decisions);
    for (const TReportDecision& decision : decisions) each(id, decision);
    if (ours && !reading_.dryRun) source.PutAside(id);
  }
}
