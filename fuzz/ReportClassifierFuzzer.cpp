// ReadIncomingMail and TReportClassifier over any bytes, against a store that holds one sent mail
// (Message-ID <fuzz@example.net>, to reader@example.com), so that a report quoting it is traced.
//
// Invariants: every message gets at least one decision; a decision not ours has no address and
// is not ours; an address decided is one the store would key (normalised to itself); a decision
// about an address of ours names reader@example.com, the only recipient the store knows, or comes
// from an unsubscribe request; the report's key is the same for the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "ScratchFolder.h"
#include "app/mailbox/BounceReader.h"
#include "app/mailbox/IncomingMail.h"
#include "app/mailbox/ReportClassifier.h"
#include "app/suppression/SuppressionEntry.h"

namespace {

struct Fixture {
  fuzz::ScratchFolder folder;
  TSuppressionStore store{folder.Path() + "/store.sqlite"};
  std::unique_ptr<TReportClassifier> classifier;

  Fixture() {
    const std::int64_t campaign = store.StartCampaign("fuzz");
    store.RecordSent({{"1.1.aaaaaaaaaaaaaaaa", "<fuzz@example.net>", campaign, 1, "reader@example.com"}});
    classifier = std::make_unique<TReportClassifier>(store);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TIncomingMail mail = ReadIncomingMail(bytes);
  const std::string id = ReportId(mail, bytes);
  FUZZ_CHECK(id == ReportId(ReadIncomingMail(bytes), bytes), "the report's key is stable");
  const auto decisions = fixture.classifier->Classify(mail, id);
  FUZZ_CHECK(!decisions.empty(), "at least one decision");
  for (const TReportDecision& decision : decisions) {
    FUZZ_CHECK(decision.messageId == id, "each decision carries the report's key");
    if (decision.kind == TReportClass::NotOurs) FUZZ_CHECK(!decision.ours && decision.address.empty(), "not ours");
    if (!decision.address.empty()) {
      FUZZ_CHECK(NormalisedAddress(decision.address) == decision.address, "a normalised address");
      FUZZ_CHECK(decision.kind == TReportClass::Unsubscribe || decision.address == "reader@example.com",
                 "a bounce or complaint names a recipient of the traced mail");
    }
  }
  return 0;
}
