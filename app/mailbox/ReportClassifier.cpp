/*
 * Turns one parsed mail into decisions about addresses, working from the mail's form down to
 * single recipients. Classify picks a handler by that form; plain mail is tried as an unsubscribe
 * request, then as an automatic reply, then as a free-text report. Apart from the unsubscribe
 * path, which rests on the token alone, the handlers first trace the mail to a sent one through
 * TraceMail. Attributed then copies the campaign line, and About checks the address against the
 * traced recipients. The store is read through a shared reference, and the only other state is the
 * tagger keyed from it.
 */
#include "app/mailbox/ReportClassifier.h"

#include <algorithm>

#include "app/mailbox/StatusCode.h"
#include "app/suppression/SuppressionEntry.h"
#include "app/suppression/UnsubscribeToken.h"
#include "platform/TextUtils.h"

namespace {

// "campaign.line.mac": what a tag looks like, whether or not it verifies.
bool LooksLikeTag(std::string_view text) {
  // The length test must come before the index: on a shorter text the unsigned subtraction would
  // wrap and read out of bounds.
  return std::ranges::count(text, '.') == 2 && text.size() > TBounceTagger::MacCharacters &&
         text[text.size() - TBounceTagger::MacCharacters - 1] == '.';
}

// A piece that NormalisedAddress rejects is left out, so the result can be shorter than the list,
// or empty.
std::vector<std::string> NormalisedRecipients(std::string_view commaSeparated) {
  std::vector<std::string> recipients;
  while (!commaSeparated.empty()) {
    const std::size_t comma = commaSeparated.find(',');
    if (auto address = NormalisedAddress(commaSeparated.substr(0, comma))) recipients.push_back(std::move(*address));
    // The last piece has no comma, and npos + 1 would wrap to 0, remove nothing and loop forever;
    // the whole rest is removed instead.
    commaSeparated.remove_prefix(comma == std::string_view::npos ? commaSeparated.size() : comma + 1);
  }
  return recipients;
}

bool Contains(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

// The Message-IDs a report quotes in its text ("Message-ID: <...>" of the mail it returns inline).
std::vector<std::string> QuotedMessageIds(std::string_view text) {
  std::vector<std::string> ids;
  // Offsets found in the lowered copy are used to cut from `text`, so lowering must keep every
  // byte at its place.
  const std::string lower = LowerCaseAscii(text);
  for (std::size_t at = lower.find("message-id:"); at != std::string::npos; at = lower.find("message-id:", at + 1)) {
    const std::size_t open = lower.find('<', at);
    const std::size_t close = open == std::string::npos ? open : lower.find('>', open);
    // The '<' must stand on the header's own line. In "Message-ID: <a@b>" the brackets are at 12
    // and 16, so the id is the 3 characters from 13, "a@b", without brackets.
    if (close == std::string::npos || lower.find('\n', at) < open) continue;
    ids.emplace_back(text.substr(open + 1, close - open - 1));
  }
  return ids;
}

bool IsAutoReply(const TIncomingMail& mail) {
  return mail.autoSubmitted.starts_with("auto-replied") || mail.vacationHeader;
}

}  // namespace

// The store must outlive the classifier. Its tag key is read once, here.
TReportClassifier::TReportClassifier(TSuppressionStore& store) : store_(store), tagger_(store.TagKey()) {}

// The first tag that verifies ends the search. A tag that failed before it leaves `forged` set
// beside the trace, so callers must look at both.
TReportClassifier::TraceResult TReportClassifier::TraceByTag(const std::vector<std::string>& addresses) {
  TraceResult result;
  for (const std::string& address : addresses) {
    for (const char separator : TBounceAddress::Separators) {
      const std::optional<std::string> tag = TagOf(address, separator);
      if (!tag || !LooksLikeTag(*tag)) continue;
      const std::optional<TBounceTagFields> fields = tagger_.Verify(*tag);
      if (!fields) {
        result.forged = true;
        continue;
      }
      // The verified tag alone gives campaign and line, so a tag the store has no record of still
      // yields a trace, with no recipients to check against. A stored record replaces these fields
      // whole.
      Trace trace{{LowerCaseAscii(*tag), "", fields->campaign, fields->line, ""}, {}, "tag"};
      if (std::optional<TSentMail> sent = store_.SentByTag(trace.sent.tag)) {
        trace.sent = std::move(*sent);
        trace.recipients = NormalisedRecipients(trace.sent.recipients);
      }
      result.trace = std::move(trace);
      return result;
    }
  }
  return result;
}

std::optional<TReportClassifier::Trace> TReportClassifier::TraceByMessageId(const std::string& messageId) {
  // Ids arrive without brackets and are looked up with them; an empty one would otherwise be
  // searched as "<>".
  if (messageId.empty()) return std::nullopt;
  std::optional<TSentMail> sent = store_.SentByMessageId("<" + messageId + ">");
  if (!sent) return std::nullopt;
  Trace trace{std::move(*sent), {}, "Message-ID"};
  trace.recipients = NormalisedRecipients(trace.sent.recipients);
  return trace;
}

// By a tag first (the report's delivery addresses, then the returned mail's sender), then by the
// returned mail's Message-ID; `byReplies` also by the mail a reply answers.
TReportClassifier::TraceResult TReportClassifier::TraceMail(const TIncomingMail& mail, bool byReplies) {
  std::vector<std::string> addresses = mail.deliveredTo;
  for (const TReturnedMail& returned : mail.returned)
    addresses.insert(addresses.end(), returned.senders.begin(), returned.senders.end());
  TraceResult result = TraceByTag(addresses);
  // A forged tag ends the trace here, so a Message-ID quoted in the same mail cannot attribute it
  // after all.
  if (result.trace || result.forged) return result;
  std::vector<std::string> ids;
  for (const TReturnedMail& returned : mail.returned) ids.push_back(returned.messageId);
  for (std::string& id : QuotedMessageIds(mail.text)) ids.push_back(std::move(id));
  if (byReplies) ids.insert(ids.end(), mail.inReplyTo.begin(), mail.inReplyTo.end());
  // Returned mails' own ids come first, then those quoted in the text, then the replied-to ones;
  // the first id the store knows wins.
  for (const std::string& id : ids)
    if ((result.trace = TraceByMessageId(id))) return result;
  return result;
}

std::optional<TReportDecision> TReportClassifier::Unattributed(const TraceResult& traced,
                                                               const TReportDecision& base) const {
  // An empty result means the mail is attributed, and only then may the caller dereference
  // `traced.trace`. A trace found beside a forged tag is refused too.
  if (traced.trace && !traced.forged) return std::nullopt;
  TReportDecision decision = base;
  decision.kind = TReportClass::NotOurs;
  decision.reason = traced.forged ? "its bounce tag does not verify (forged or damaged)"
                                  : "traced to no mail Corvane sent (no tag of ours, no Message-ID of ours)";
  return decision;
}

namespace {

// Works on its own copy, so `base` can serve several recipients. The kind is left as it was, and
// the caller must set it.
TReportDecision Attributed(TReportDecision decision, const TSentMail& sent) {
  decision.ours = true;
  decision.campaign = sent.campaign;
  decision.line = sent.line;
  return decision;
}

// The traced mail's recipient that `normalised` names: itself, else the one recipient it equals but
// for case (a receiving system may write the local part as its directory spells it; the tag or
// Message-ID already proves the mail, and the address to suppress is the one it was sent to).
std::optional<std::string> SentRecipient(const std::vector<std::string>& recipients, const std::string& normalised) {
  if (Contains(recipients, normalised)) return normalised;
  const std::string lower = LowerCaseAscii(normalised);
  std::optional<std::string> found;
  for (const std::string& recipient : recipients) {
    if (LowerCaseAscii(recipient) != lower) continue;
    if (found) return std::nullopt;  // two recipients differ only in case: which one is not said
    found = recipient;
  }
  return found;
}

// A decision about `address` unless the traced mail did not go to it.
TReportDecision About(TReportDecision decision, const std::vector<std::string>& recipients, std::string_view address) {
  std::optional<std::string> normalised = NormalisedAddress(address);
  // With no recipients known there is nothing to compare with, and the address stands as
  // normalised.
  if (normalised && !recipients.empty()) normalised = SentRecipient(recipients, *normalised);
  if (!normalised) {
    decision.kind = TReportClass::NotOurs;
    // The attribution is withdrawn along with the address, but `campaign` and `line` keep the
    // values already set.
    decision.ours = false;
    decision.address.clear();
    decision.reason = "names " + std::string(address.empty() ? "no recipient" : address) +
                      ", not a recipient of the mail it traces to";
    return decision;
  }
  decision.address = *normalised;
  return decision;
}

}  // namespace

std::vector<TReportDecision> TReportClassifier::DeliveryReport(const TIncomingMail& mail, const TReportDecision& base) {
  const TraceResult traced = TraceMail(mail, false);
  if (auto notOurs = Unattributed(traced, base)) return {*notOurs};
  const Trace& trace = *traced.trace;
  std::vector<TReportDecision> decisions;
  // Block 0 holds the fields about the whole message; the recipients start at block 1.
  for (std::size_t i = 1; i < mail.statusBlocks.size(); ++i) {
    const TFieldBlock& block = mail.statusBlocks[i];
    const std::string action = LowerCaseAscii(block.Field("Action").value_or(""));
    const std::string status = block.Field("Status").value_or("");
    const char kind = StatusKind(status);
    if (action != "failed" && action != "delayed") continue;  // delivered, relayed, expanded: nothing to count
    // The original recipient is preferred because forwarding can make the final one an address the
    // mail was never sent to.
    const std::string recipient =
        TypedAddress(block.Field("Original-Recipient").value_or(block.Field("Final-Recipient").value_or("")));
    TReportDecision decision = Attributed(base, trace.sent);
    // "failed" with 5.1.1 is hard. "failed" with 4.4.1 or without a readable status is soft, and
    // so is "delayed" whatever its status.
    decision.kind = action == "failed" && kind == '5' ? TReportClass::Hard : TReportClass::Soft;
    decision.status = status.substr(0, status.find_first_of(" \t("));
    decision.reason = action + " " + decision.status + " (traced by " + trace.how + ")";
    if (const auto diagnostic = block.Field("Diagnostic-Code")) decision.reason += ": " + TypedAddress(*diagnostic);
    // Each block is checked on its own, so one report can yield both attributed and NotOurs
    // decisions.
    decisions.push_back(About(decision, trace.recipients, recipient));
  }
  // Keeps the promise of at least one decision when the blocks were all skipped or there were
  // none.
  if (decisions.empty()) {
    TReportDecision decision = Attributed(base, trace.sent);
    decision.kind = TReportClass::Ignored;
    decision.reason = "a delivery report without a failure or delay";
    decisions.push_back(decision);
  }
  return decisions;
}

std::vector<TReportDecision> TReportClassifier::FeedbackReport(const TIncomingMail& mail, const TReportDecision& base) {
  const TraceResult traced = TraceMail(mail, false);
  if (auto notOurs = Unattributed(traced, base)) return {*notOurs};
  const Trace& trace = *traced.trace;
  TReportDecision decision = Attributed(base, trace.sent);
  const std::string type = LowerCaseAscii(mail.feedback.Field("Feedback-Type").value_or(""));
  // A missing type reads as empty and is ignored like any other type.
  if (type != "abuse") {
    decision.kind = TReportClass::Ignored;
    decision.reason = "a feedback report of type '" + type + "', not a complaint";
    return {decision};
  }
  decision.kind = TReportClass::Complaint;
  decision.reason = "a complaint of abuse (traced by " + trace.how + ")";
  std::string recipient = TypedAddress(mail.feedback.Field("Original-Rcpt-To").value_or(""));
  if (recipient.empty() && !mail.returned.empty() && !mail.returned.front().recipients.empty())
    recipient = mail.returned.front().recipients.front();
  // Last resort after the report's own field and the returned mail's first recipient: a sole
  // recipient needs no naming. Among several, none is guessed, and About answers NotOurs.
  if (recipient.empty() && trace.recipients.size() == 1) recipient = trace.recipients.front();
  return {About(decision, trace.recipients, recipient)};
}

std::vector<TReportDecision> TReportClassifier::OtherReport(const TIncomingMail& mail, const TReportDecision& base) {
  const TraceResult traced = TraceMail(mail, false);
  if (auto notOurs = Unattributed(traced, base)) return {*notOurs};
  const Trace& trace = *traced.trace;
  TReportDecision decision = Attributed(base, trace.sent);
  const std::optional<TStatusCode> code = FindStatusCode(mail.text);
  // One code is taken for the whole text, so all recipients named in it share the same class;
  // without a code it is soft.
  decision.kind = code && code->kind == '5' ? TReportClass::Hard : TReportClass::Soft;
  decision.status = code ? code->code : "";
  decision.reason = std::string(code ? "status " + code->code + " in its text" : "no status code in its text") +
                    " (traced by " + trace.how + ")";
  // The recipients it names; a mail to one recipient needs no name.
  std::vector<TReportDecision> decisions;
  const std::string text = LowerCaseAscii(mail.text);
  // The candidates come from the trace itself, so About gets an empty list and has no membership
  // to check.
  for (const std::string& recipient : trace.recipients)
    if (text.find(LowerCaseAscii(recipient)) != std::string::npos) decisions.push_back(About(decision, {}, recipient));
  if (decisions.empty() && trace.recipients.size() == 1) decisions.push_back(About(decision, {}, trace.recipients[0]));
  // The empty address makes About answer NotOurs, so a report that singles out no recipient
  // suppresses nobody.
  if (decisions.empty()) decisions.push_back(About(decision, trace.recipients, ""));
  return decisions;
}

std::optional<TReportDecision> TReportClassifier::Unsubscribe(const TIncomingMail& mail, const TReportDecision& base) {
  const std::optional<std::string> from = NormalisedAddress(mail.from);
  // The token is checked against the From address, so one issued for another address does not
  // count. The newline keeps the subject's end from joining the text's start.
  if (!from || !HoldsUnsubscribeToken(tagger_, mail.subject + "\n" + mail.text, *from)) return std::nullopt;
  TReportDecision decision = base;
  decision.kind = TReportClass::Unsubscribe;
  // The token is the proof here and no mail is traced, so `campaign` and `line` stay 0.
  decision.ours = true;
  decision.address = *from;
  decision.reason = "an unsubscribe request with the token of its sender's address";
  return decision;
}

std::vector<TReportDecision> TReportClassifier::Classify(const TIncomingMail& mail, const std::string& reportId) {
  TReportDecision base;
  base.messageId = reportId;
  switch (mail.form) {
    case TReportForm::DeliveryStatus: return DeliveryReport(mail, base);
    case TReportForm::FeedbackReport: return FeedbackReport(mail, base);
    case TReportForm::OtherReport: {
      // A read receipt or another kind of report asks nothing of the list.
      TReportDecision decision = base;
      const TraceResult traced = TraceMail(mail, true);
      if (auto notOurs = Unattributed(traced, base)) return {*notOurs};
      decision = Attributed(decision, traced.trace->sent);
      decision.kind = TReportClass::Ignored;
      decision.reason = "a report of another type";
      return {decision};
    }
    case TReportForm::None: break;
  }
  // Tested before the automatic reply, so a valid token counts even in a mail that also carries
  // auto-reply headers.
  if (auto unsubscribe = Unsubscribe(mail, base)) return {*unsubscribe};
  if (IsAutoReply(mail)) {
    const TraceResult traced = TraceMail(mail, true);
    // An automatic reply that traces to nothing, or has a forged tag, is still AutoReply rather
    // than NotOurs, only with `ours` left false.
    TReportDecision decision = traced.trace && !traced.forged ? Attributed(base, traced.trace->sent) : base;
    decision.kind = TReportClass::AutoReply;
    decision.reason = "an automatic reply (" + (mail.autoSubmitted.empty() ? "vacation header" : mail.autoSubmitted) + ")";
    return {decision};
  }
  return OtherReport(mail, base);
}
