// The journal: CSV fields that need quoting read back as written, a row cut off by a crash is left
// out and replaced, a journal of another list is refused, and a resumed run skips what the earlier
// run settled. Also the rate limiter's spacing and the --rate texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/app/CampaignFakes.h"
#include "app/recipients/Csv.h"
#include "app/delivery/Journal.h"
#include "app/delivery/JournalState.h"
#include "app/delivery/RateLimiter.h"
#include "app/input/StopSwitch.h"
#include "message/IdMessage.h"
#include "platform/Exception.h"

using namespace campaigntest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Status = TDeliveryStatus;

namespace {

std::vector<std::vector<std::string>> ReadCsv(const std::string& text, std::size_t pieceSize) {
  std::vector<std::vector<std::string>> records;
  TCsvReader reader([&](const std::vector<std::string>& fields) { records.push_back(fields); });
  for (std::size_t at = 0; at < text.size(); at += pieceSize) reader.Feed(std::string_view(text).substr(at, pieceSize));
  return records;
}

TEST(Csv, FieldsReadBackAsWrittenHoweverTheTextIsCut) {
  const std::vector<std::string> fields = {"plain", "", "a,b", "say \"hi\"", "two\r\nlines", "\"", "lone\rCR", " blank "};
  std::string text;
  std::vector<std::string_view> views(fields.begin(), fields.end());
  AppendCsvRecord(text, views);
  AppendCsvRecord(text, {"second"});
  EXPECT_TRUE(text.starts_with("plain,,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",\"\"\"\",\"lone\rCR\", blank \r\n"));
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, text.size()}) {
    const auto records = ReadCsv(text, piece);
    ASSERT_EQ(records.size(), 2u) << piece;
    EXPECT_EQ(records[0], fields) << piece;
    EXPECT_EQ(records[1], std::vector<std::string>{"second"});
  }
}

TEST(Csv, ARecordTheTextEndsInsideOfIsNotComplete) {
  const std::string text = "a,b\r\nc,\"d\r\n";
  TCsvReader reader([](const std::vector<std::string>&) {});
  reader.Feed(text);
  EXPECT_EQ(reader.CompleteBytes(), 5u);
}

TEST(RateLimiter, SpacesTakesEvenlyAndBuysNoBurstWithIdleTime) {
  FakeClock clock;
  TRateLimiter limiter(50, clock);
  EXPECT_EQ(limiter.Take(), clock.now);
  EXPECT_EQ(limiter.Take() - clock.now, 20ms);
  clock.now += 45ms;  // the third mail comes 5 ms after its time: it goes at once, the fourth keeps the schedule
  EXPECT_EQ(limiter.Take(), clock.now);
  EXPECT_EQ(limiter.Take() - clock.now, 15ms);
  clock.now += 10s;  // a long pause: the next mail may go at once, the one after it not
  EXPECT_EQ(limiter.Take(), clock.now);
  EXPECT_EQ(limiter.Take() - clock.now, 20ms);
}

TEST(RateLimiter, RateTexts) {
  const struct {
    const char* text;
    double perSecond;
  } good[] = {{"50/s", 50}, {"600/min", 10}, {"3600/h", 1}, {"2.5/s", 2.5}};
  for (const auto& c : good) EXPECT_DOUBLE_EQ(ParseRate(c.text), c.perSecond) << c.text;
  for (const char* bad : {"50", "50/sec", "/s", "0/s", "-1/s", "x/s", "5/s ", "nan/s", "inf/min"}) {
    try {
      ParseRate(bad);
      ADD_FAILURE() << bad;
    } catch (const Exception& refusal) {
      EXPECT_EQ(refusal.Message(), "'" + std::string(bad) + "' is not a rate such as 50/s, 600/min or 3000/h");
    }
  }
}

class JournalFile : public ::testing::Test {
protected:
  void SetUp() override {
    path_ = (fs::temp_directory_path() / ("corvane-journal-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv"))
                .string();
    fs::remove(path_);
  }
  void TearDown() override { fs::remove(path_); }
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string path_;
};

TEST_F(JournalFile, RowsHoldEachOutcomeAndAFingerprint) {
  {
    auto journal = TJournal::CreateNew(path_);
    journal->RecordStart("abc");
    journal->Record(7, {"a@x.test", "b@x.test"}, "refused", {550, "5.1.1", "user \"a\", unknown"});
  }
  const auto records = ReadCsv(Text(), 4096);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(Text().starts_with(std::string(JournalHeader) + "\r\n"));
  EXPECT_EQ(records[1][3], "started");
  EXPECT_EQ(records[1][6], "sha256:abc");
  const std::vector<std::string> row(records[2].begin() + 1, records[2].end());
  EXPECT_EQ(row, (std::vector<std::string>{"7", "a@x.test b@x.test", "refused", "550", "5.1.1", "user \"a\", unknown"}));
  EXPECT_EQ(records[2][0].size(), 24u);  // 2024-01-31T12:34:56.789Z
  EXPECT_EQ(records[2][0][10], 'T');
  EXPECT_EQ(records[2][0].back(), 'Z');
}

TEST_F(JournalFile, AnExistingJournalIsNotStartedOver) {
  TJournal::CreateNew(path_).reset();
  try {
    TJournal::CreateNew(path_);
    FAIL();
  } catch (const Exception& refusal) {
    EXPECT_EQ(refusal.Message(), "The journal " + path_ + " already exists; resume its run with it, or name another file");
  }
}

TEST_F(JournalFile, AJournalOfAnotherListIsRefused) {
  {
    auto journal = TJournal::CreateNew(path_);
    journal->RecordStart("1111");
  }
  const TJournalState state = TJournalState::Read(path_);
  EXPECT_NO_THROW(state.CheckFingerprint("1111"));
  try {
    state.CheckFingerprint("2222");
    FAIL();
  } catch (const Exception& refusal) {
    EXPECT_EQ(refusal.Message(), "The journal " + path_ +
                                     " belongs to another address list, page, subject or sender: resuming with these "
                                     "would send other mails than its run did. Give the same files and settings, or "
                                     "name another journal");
  }
}

TEST_F(JournalFile, NotAJournalOrNoneAtAll) {
  EXPECT_THROW(TJournalState::Read(path_), Exception);
  std::ofstream(path_) << "name,address\r\n";
  EXPECT_THROW(TJournalState::Read(path_), Exception);
}

// A crash in the middle of a row: the row is left out, and the resumed run writes over it.
TEST_F(JournalFile, ARowCutOffByACrashIsLeftOutAndReplaced) {
  {
    auto journal = TJournal::CreateNew(path_);
    journal->RecordStart("f");
    journal->Record(1, {"a@x.test"}, "delivered", {250, {}, "ok"});
  }
  std::ofstream(path_, std::ios::app | std::ios::binary) << "2024-01-01T00:00:00Z,2,b@x.test,deliv";
  const TJournalState state = TJournalState::Read(path_);
  EXPECT_EQ(state.StatusOf(1, "a@x.test"), Status::Delivered);
  EXPECT_EQ(state.StatusOf(2, "b@x.test"), std::nullopt);
  TJournal::Continue(path_, state.CompleteBytes())->Record(2, {"b@x.test"}, "refused", {550, {}, "no"});
  const auto records = ReadCsv(Text(), 4096);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3][3], "refused");
}

// What an earlier run settled is not sent again: delivered and refused recipients are skipped,
// deferred ones go again, a "sending" row with nothing after it is an uncertain line.
TEST_F(JournalFile, AResumedRunSendsOnlyWhatTheEarlierRunLeftOpen) {
  {
    auto journal = TJournal::CreateNew(path_);
    journal->RecordStart("f");
    journal->Record(1, {"a@x.test"}, "delivered", {250, {}, "ok"});
    journal->Record(2, {"b@x.test"}, "refused", {550, {}, "no"});
    journal->Record(3, {"c@x.test"}, "deferred", {451, {}, "later"});
    journal->Record(4, {"d@x.test", "e@x.test"}, "sending", {});
    journal->Record(5, {"f@x.test"}, "deferred", {451, {}, "later"});
    journal->Record(5, {"g@x.test"}, "delivered", {250, {}, "ok"});
  }
  const TJournalState state = TJournalState::Read(path_);
  EXPECT_EQ(state.StatusOf(4, "e@x.test"), Status::Uncertain);
  const TStringList lines = {"a@x.test", "b@x.test", "c@x.test", "d@x.test, e@x.test", "f@x.test, g@x.test", "h@x.test"};
  for (const bool resendUncertain : {false, true}) {
    std::vector<std::vector<std::string>> envelopes;
    FakeConnection connection([&](const auto& envelope, int) {
      envelopes.push_back(envelope);
      return AllGet(envelope, Status::Delivered, 250);
    });
    TIdMessage message;
    FakeClock clock;
    TStopSwitch stop;
    NullReport report;
    TCampaignSettings settings;
    settings.keepGoing = true;
    settings.resendUncertain = resendUncertain;
    const TStringListAddresses addresses(lines);
    TCampaign campaign(connection, message, addresses, settings, clock, stop, report);
    campaign.SetEarlierRun(&state);
    const TCampaignResult result = campaign.Run();
    std::vector<std::vector<std::string>> expected = {{"c@x.test"}, {"f@x.test"}, {"h@x.test"}};
    if (resendUncertain) expected.insert(expected.begin() + 1, {"d@x.test", "e@x.test"});
    EXPECT_EQ(envelopes, expected);
    EXPECT_EQ(result.counts.earlier, resendUncertain ? 2u : 3u);
    EXPECT_EQ(result.counts.delivered, resendUncertain ? 5u : 4u);
    EXPECT_EQ(result.counts.uncertain, resendUncertain ? 0u : 1u);
    EXPECT_EQ(result.counts.refused, 1u);
  }
}

}  // namespace
