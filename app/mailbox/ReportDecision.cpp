/*
 * Gives each report class its fixed text; a value outside the enum reads "not-ours" too, so the
 * result is never empty.
 */
#include "app/mailbox/ReportDecision.h"

std::string_view ReportClassName(TReportClass kind) {
  switch (kind) {
    case TReportClass::Hard: return "hard";
    case TReportClass::Soft: return "soft";
    case TReportClass::Complaint: return "complaint";
    case TReportClass::Unsubscribe: return "unsubscribe";
    case TReportClass::AutoReply: return "auto-reply";
    case TReportClass::Ignored: return "ignored";
    case TReportClass::NotOurs: break;
  }
  return "not-ours";
}
