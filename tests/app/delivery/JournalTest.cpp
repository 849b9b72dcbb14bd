// The journal: CSV fields that need quoting read back as written, a row cut off by a crash is left
// out and replaced, a journal of another list or one edited by hand is refused, one written before
// the chain column still resumes, and a resumed run skips what the earlier run settled. Also the
// rate limiter's spacing and the --rate texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/app/CampaignFakes.h"
#include "app/recipients/Csv.h"
#include "app/delivery/Fingerprint.h"
#include "app/delivery/Journal.h"
#include "app/delivery/JournalState.h"
#include "app/delivery/RateLimiter.h"
#include "app/input/RunInput.h"
#include "app/input/StopSwitch.h"
#include "app/recipients/AddressList.h"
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

// A turn within one interval may be taken for a mail whose commands go out ahead of it; one further
// off is left alone; and the turns taken that way keep their spacing.
TEST(RateLimiter, ATurnWithinOneIntervalCanBeTakenAhead) {
  FakeClock clock;
  TRateLimiter limiter(50, clock);
  EXPECT_TRUE(limiter.TakeIfDue());   // due now
  EXPECT_TRUE(limiter.TakeIfDue());   // due in 20 ms: within one interval
  EXPECT_FALSE(limiter.TakeIfDue());  // due in 40 ms: nothing taken
  clock.now += 25ms;
  EXPECT_EQ(limiter.Take() - clock.now, 15ms);  // the third turn is where it was: 40 ms after the first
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
  const std::vector<std::string> row(records[2].begin() + 1, records[2].end() - 1);
  EXPECT_EQ(row, (std::vector<std::string>{"7", "a@x.test b@x.test", "refused", "550", "5.1.1", "user \"a\", unknown"}));
  EXPECT_EQ(records[2][0].size(), 24u);  // 2024-01-31T12:34:56.789Z
  EXPECT_EQ(records[2][0][10], 'T');
  EXPECT_EQ(records[2][0].back(), 'Z');
  EXPECT_EQ(records[2][7].size(), 16u);
  EXPECT_NE(records[2][7], records[1][7]);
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
  const TStringList none;
  EXPECT_NO_THROW(state.Check("1111", TStringListAddresses(none)));
  try {
    state.Check("2222", TStringListAddresses(none));
    FAIL();
  } catch (const Exception& refusal) {
    EXPECT_EQ(refusal.Message(), "The journal " + path_ +
                                     " belongs to another address list, page, subject, sender or attachments: resuming with these "
                                     "would send other mails than its run did. Give the same files and settings, or "
                                     "name another journal");
  }
}

// Without attachments the digest is the one journals were written with before attachments
// counted; with them, each file's name and contents count, so a resumed run with other files is
// refused.
TEST(CampaignFingerprint, AttachmentsCountByNameAndContentAndNoneKeepTheEarlierDigest) {
  const fs::path folder = fs::temp_directory_path() / ("corvane-fingerprint-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return (folder / name).string();
  };
  const TStringList list = [] {
    TStringList lines;
    lines.Add("a@x.test");
    return lines;
  }();
  SendRunInput input;
  input.pageLines.Add("<p>hi</p>");
  const auto fingerprint = [&](std::vector<std::string> files) {
    input.mail.attachments = std::move(files);
    return CampaignFingerprint(TStringListAddresses(list), input);
  };
  EXPECT_EQ(fingerprint({}), "92a9bd332ff9558435ad07a7ec317aac27cc35d628e1a23f8946989aa40d7059");

  const std::string prices = write("prices.pdf", "%PDF-1.4 one");
  const std::string programme = write("programme.pdf", "%PDF-1.4 two");
  const std::string withBoth = fingerprint({prices, programme});
  EXPECT_EQ(fingerprint({prices, programme}), withBoth);
  EXPECT_NE(fingerprint({programme, prices}), withBoth);
  EXPECT_NE(fingerprint({prices}), withBoth);
  write("prices.pdf", "%PDF-1.4 ONE");
  EXPECT_NE(fingerprint({prices, programme}), withBoth);
  write("prices.pdf", "%PDF-1.4 one");
  fs::rename(folder / "prices.pdf", folder / "prices-2.pdf");
  EXPECT_NE(fingerprint({(folder / "prices-2.pdf").string(), programme}), withBoth);
  EXPECT_THROW(fingerprint({prices}), Exception);  // gone: fails as opening it does
  fs::remove_all(folder);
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
  TJournal::Continue(path_, state)->Record(2, {"b@x.test"}, "refused", {550, {}, "no"});
  const auto records = ReadCsv(Text(), 4096);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3][3], "refused");
  const TStringList lines = {"a@x.test", "b@x.test"};
  EXPECT_NO_THROW(TJournalState::Read(path_).Check("f", TStringListAddresses(lines)));  // the chain goes on
}

std::string Edited(const std::string& path, const std::string& problem) {
  return "The journal " + path + " is not as its runs wrote it: " + problem +
         ". Resuming from it could send mails twice or leave some out; start a new journal, with an address list "
         "of the lines not yet done";
}

std::string CheckFailure(const std::string& path, const TStringList& lines) {
  try {
    TJournalState::Read(path).Check("f", TStringListAddresses(lines));
    return "";
  } catch (const Exception& refusal) {
    return refusal.Message();
  }
}

// A journal edited by hand is refused, naming the earliest row that is not as its run wrote it;
// untouched, it passes.
TEST_F(JournalFile, AJournalEditedByHandIsRefusedNamingTheRow) {
  const TStringList lines = {"a@x.test", "b@x.test, c@x.test", "d@x.test"};
  {
    auto journal = TJournal::CreateNew(path_);
    journal->RecordStart("f");                                                   // row 2
    journal->Record(1, {"a@x.test"}, "sending", {});                             // row 3
    journal->Record(1, {"a@x.test"}, "delivered", {250, {}, "ok"});              // row 4
    journal->Record(2, {"b@x.test", "c@x.test"}, "sending", {});                 // row 5
    journal->Record(2, {"b@x.test", "c@x.test"}, "delivered", {250, {}, "ok"});  // row 6
    journal->Record(3, {"d@x.test"}, "deferred", {451, {}, "later"});            // row 7
  }
  const std::string written = Text();
  EXPECT_EQ(CheckFailure(path_, lines), "");
  std::vector<std::string> rows;  // none of these rows spans two text lines
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = written.find("\r\n", at);
    rows.push_back(written.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(rows.size(), 7u);
  const auto replace = [](std::string& row, const std::string& from, const std::string& to) {
    ASSERT_NE(row.find(from), std::string::npos) << row;
    row.replace(row.find(from), from.size(), to);
  };
  const struct {
    const char* edit;
    std::function<void(std::vector<std::string>&)> apply;
    std::string problem;
  } cases[] = {
      {"line 1's rows removed", [](auto& r) { r.erase(r.begin() + 2, r.begin() + 4); },
       "row 3 does not follow the row before it: a row before it was removed, or it was changed"},
      {"a status mistyped", [&](auto& r) { replace(r[5], ",delivered,", ",delivred,"); },
       "row 6 has the status 'delivred', which the journal never writes (it writes started, sending, delivered, "
       "refused, deferred, uncertain, suppressed, duplicate)"},
      {"a line beyond the list", [&](auto& r) { replace(r[6], ",3,", ",4,"); },
       "row 7 names line 4, which the list does not have (it has 3 lines)"},
      {"a recipient changed", [&](auto& r) { replace(r[5], "c@x.test", "e@x.test"); },
       "row 6 names e@x.test for line 2 of the list, which does not hold that address"},
      {"a status changed to another the journal writes", [&](auto& r) { replace(r[6], ",deferred,", ",delivered,"); },
       "row 7 does not follow the row before it: a row before it was removed, or it was changed"},
      {"a line number mistyped", [&](auto& r) { replace(r[4], ",2,", ",two,"); },
       "row 5 has 'two' for its line, which is no line number"},
      {"the chain column cut off", [](auto& r) { r[6].erase(r[6].rfind(',')); },
       "row 7 has 7 fields where the header has 8"},
      {"two rows edited", [&](auto& r) {
         replace(r[6], ",3,", ",4,");
         replace(r[3], "a@x.test", "d@x.test");
       },
       "row 4 names d@x.test for line 1 of the list, which does not hold that address"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> edited = rows;
    c.apply(edited);
    std::string text;
    for (const std::string& row : edited) text += row + "\r\n";
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(CheckFailure(path_, lines), Edited(path_, c.problem)) << c.edit;
  }
}

// A journal written before the chain column resumes as before, every row checked but for the
// chain, and goes on without the column.
TEST_F(JournalFile, AJournalWithoutTheChainColumnResumesAndKeepsItsForm) {
  std::ofstream(path_, std::ios::binary) << std::string(UnchainedJournalHeader) << "\r\n"
                                         << "2024-01-01T00:00:00.000Z,,,started,,,sha256:f\r\n"
                                         << "2024-01-01T00:00:01.000Z,1,a@x.test,delivered,250,,ok\r\n";
  const TStringList lines = {"a@x.test", "b@x.test"};
  const TJournalState state = TJournalState::Read(path_);
  EXPECT_NO_THROW(state.Check("f", TStringListAddresses(lines)));
  EXPECT_EQ(state.StatusOf(1, "a@x.test"), Status::Delivered);
  TJournal::Continue(path_, state)->Record(2, {"b@x.test"}, "refused", {550, {}, "no"});
  const auto records = ReadCsv(Text(), 4096);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3].size(), 7u);
  EXPECT_EQ(CheckFailure(path_, lines), "");
  std::ofstream(path_, std::ios::app | std::ios::binary) << "2024-01-01T00:00:02.000Z,2,b@x.test,sent,250,,ok\r\n";
  EXPECT_EQ(CheckFailure(path_, lines),
            Edited(path_, "row 5 has the status 'sent', which the journal never writes (it writes started, sending, "
                          "delivered, refused, deferred, uncertain, suppressed, duplicate)"));
}

// A run over several relays writes the relay column before the chain, which covers it; a resume
// keeps the column, and a relay changed by hand breaks the chain.
TEST_F(JournalFile, TheRelayColumnIsChainedAndKeptOnResume) {
  const TStringList lines = {"a@x.test", "b@x.test"};
  {
    auto journal = TJournal::CreateNew(path_, true);
    journal->RecordStart("f");
    journal->Record(1, {"a@x.test"}, "delivered", {250, {}, "ok"}, "127.0.0.1:2525");
  }
  EXPECT_TRUE(Text().starts_with(std::string(RelayJournalHeader) + "\r\n"));
  const TJournalState state = TJournalState::Read(path_);
  EXPECT_TRUE(state.HasRelayColumn());
  EXPECT_EQ(state.StatusOf(1, "a@x.test"), Status::Delivered);
  TJournal::Continue(path_, state)->Record(2, {"b@x.test"}, "refused", {550, {}, "no"}, "[::1]:25");
  const auto records = ReadCsv(Text(), 4096);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1][7], "");
  EXPECT_EQ(records[2][7], "127.0.0.1:2525");
  EXPECT_EQ(records[3][7], "[::1]:25");
  EXPECT_EQ(CheckFailure(path_, lines), "");
  std::string text = Text();
  text.replace(text.find("127.0.0.1:2525"), 14, "127.0.0.1:2526");
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  EXPECT_EQ(CheckFailure(path_, lines),
            Edited(path_, "row 3 does not follow the row before it: a row before it was removed, or it was changed"));
}

// What an earlier run settled is not sent again: delivered and refused recipients are skipped,
// deferred ones go again, a "sending" row with nothing after it is an uncertain line. An address
// with a blank in it (the journal joins recipients with blanks) is known all the same.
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
    journal->Record(7, {"\"i j\"@x.test", "k@x.test"}, "delivered", {250, {}, "ok"});
  }
  const TJournalState state = TJournalState::Read(path_);
  EXPECT_EQ(state.StatusOf(4, "e@x.test"), Status::Uncertain);
  const TStringList lines = {"a@x.test", "b@x.test", "c@x.test", "d@x.test, e@x.test", "f@x.test, g@x.test", "h@x.test",
                             "\"i j\"@x.test, k@x.test"};
  EXPECT_NO_THROW(state.Check("f", TStringListAddresses(lines)));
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
    EXPECT_EQ(result.counts.earlier, resendUncertain ? 3u : 4u);
    EXPECT_EQ(result.counts.delivered, resendUncertain ? 6u : 5u);
    EXPECT_EQ(result.counts.uncertain, resendUncertain ? 0u : 1u);
    EXPECT_EQ(result.counts.refused, 1u);
  }
}

}  // namespace
