/*
 * Takes the SQLite suppression store through adding, matching and removing entries, logging sent
 * mails, two processes writing at once, a writer killed during an import, and files it must refuse
 * or migrate. Each test but the last works in a private folder, and several close the store and
 * open it again so that the checks read what reached the disk. The tests that fork close their
 * store first, since an SQLite connection must not be carried into a child process. Plain
 * TSqliteDatabase handles prepare the foreign, newer and older files.
 */
#include "app/suppression/SuppressionStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/suppression/SentMailLog.h"
#include "StoreFolder.h"

namespace {

// Passing nullopt as the reason visits entries of all reasons.
std::size_t CountEntries(TSuppressionStore& store) {
  std::size_t count = 0;
  store.ForEach(std::nullopt, [&](const TSuppression&) { ++count; });
  return count;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> Addresses(const std::string& prefix, std::size_t count) {
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < count; ++i) addresses.push_back(prefix + std::to_string(i) + "@x.test");
  return addresses;
}

TEST(SuppressionStoreTest, KeepsEntriesWithReasonsAndEvidenceAcrossOpenings) {
  const StoreFolder folder;
  const std::string path = folder.File("sub/corvane.sqlite");  // its folder is made too
  {
    TSuppressionStore store(path);
    // Add returns how many entries are new: two here, and none for ann the second time below,
    // although her reason and evidence are still recorded.
    EXPECT_EQ(store.Add({"ann@x.test", "@spam.test"}, TSuppressionReason::Manual, "corvane suppress"), 2u);
    TSuppressionEvidence evidence{"<m1@x.test>", "550 5.1.1", "no such user", 3, 17};
    EXPECT_EQ(store.Add({"ann@x.test"}, TSuppressionReason::HardBounce, "bounce", evidence), 0u);
  }
  // The first store is closed by now, so everything below comes from the file.
  TSuppressionStore store(path);
  const auto ann = store.Matching("ann@x.test");
  ASSERT_TRUE(ann);
  // The later Add has replaced reason and source in the entry; the list of events keeps both.
  EXPECT_EQ(ann->reason, TSuppressionReason::HardBounce);
  EXPECT_EQ(ann->source, "bounce");
  EXPECT_LE(ann->firstTime, ann->lastTime);
  // No entry names bob himself, so the one for his domain matches.
  EXPECT_EQ(store.Matching("bob@spam.test")->entry, "@spam.test");
  EXPECT_EQ(store.Matching("Ann@x.test"), std::nullopt) << "a local part is matched as written";
  EXPECT_EQ(store.Matching("bob@x.test"), std::nullopt);

  const auto events = store.Events("ann@x.test");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].reason, "manual");
  EXPECT_EQ(events[1].reason, "hard-bounce");
  EXPECT_EQ(events[1].evidence.messageId, "<m1@x.test>");
  EXPECT_EQ(events[1].evidence.status, "550 5.1.1");
  EXPECT_EQ(events[1].evidence.diagnostic, "no such user");
  EXPECT_EQ(events[1].evidence.campaign, 3);
  EXPECT_EQ(events[1].evidence.line, 17);

  EXPECT_EQ(store.Remove({"ann@x.test", "nobody@x.test"}, "corvane suppress"), 1u);
  EXPECT_EQ(store.Matching("ann@x.test"), std::nullopt);
  // Removing an entry adds an event and keeps the earlier ones.
  EXPECT_EQ(store.Events("ann@x.test").back().action, "removed");
  std::vector<std::string> manual;
  store.ForEach(TSuppressionReason::Manual, [&](const TSuppression& s) { manual.push_back(s.entry); });
  EXPECT_EQ(manual, std::vector<std::string>{"@spam.test"});
}

TEST(SuppressionStoreTest, SentMailsAreFoundByTagAndMessageIdOnceTheLogWritesThem) {
  const StoreFolder folder;
  TSuppressionStore store(folder.File("s.sqlite"));
  const std::int64_t first = store.StartCampaign("one");
  EXPECT_EQ(store.StartCampaign("two"), first + 1);
  {
    TSentMailLog log(store);
    // Three records more than a batch: the first BatchSize are written together, the other three
    // wait in the log until it is destroyed at the end of this block.
    for (int line = 1; line <= static_cast<int>(TSentMailLog::BatchSize) + 3; ++line)
      log.Record({"t" + std::to_string(line), "<m" + std::to_string(line) + "@x>", first, line, "a@x.test"});
    EXPECT_TRUE(store.SentByTag("t1")) << "a full batch is written at once";
    EXPECT_FALSE(store.SentByTag("t" + std::to_string(TSentMailLog::BatchSize + 1)));
  }
  // The very last record, found only because the log wrote its remainder on destruction.
  const auto last = store.SentByMessageId("<m" + std::to_string(TSentMailLog::BatchSize + 3) + "@x>");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->line, static_cast<std::int64_t>(TSentMailLog::BatchSize + 3));
  EXPECT_EQ(last->campaign, first);
  EXPECT_EQ(store.TagKey().size(), 32u);
  // The key is kept in the file: a second connection reads the same one, while another file has
  // its own.
  EXPECT_EQ(store.TagKey(), TSuppressionStore(folder.File("s.sqlite")).TagKey());
  EXPECT_NE(store.TagKey(), TSuppressionStore(folder.File("other.sqlite")).TagKey());
}

// Two processes adding at once, each a transaction an entry: neither is refused, nothing is lost.
TEST(SuppressionStoreTest, TwoProcessesWriteAtOnce) {
  const StoreFolder folder;
  const std::string path = folder.File("s.sqlite");
  // This temporary store is closed at the end of the statement, so no connection crosses the fork
  // and both children find a finished store.
  TSuppressionStore(path).Add({"first@x.test"}, TSuppressionReason::Manual, "test");
  constexpr std::size_t kEach = 150;
  std::vector<pid_t> writers;
  for (const char* name : {"a", "b"}) {
    const pid_t pid = ::fork();
    // The child turns any exception into its exit status and leaves through _exit, or it would
    // carry on as a second copy of the test program.
    if (pid == 0) {
      int status = 0;
      try {
        TSuppressionStore store(path);
        for (const std::string& address : Addresses(name, kEach)) store.Add({address}, TSuppressionReason::Manual, name);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = -1;
    ::waitpid(pid, &status, 0);
    // Also fails for a child ended by a signal, which has no exit status of its own.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TSuppressionStore store(path);
  EXPECT_EQ(CountEntries(store), 2 * kEach + 1);
}

// A writer killed in the middle of an import: the store opens and holds all of it or none.
TEST(SuppressionStoreTest, AnImportKilledHalfwayLeavesAllOrNothing) {
  const StoreFolder folder;
  const std::string path = folder.File("s.sqlite");
  TSuppressionStore(path).Add({"kept@x.test"}, TSuppressionReason::Manual, "test");
  // So many entries make the import long enough for the kill to land inside it. The list is built
  // before the fork, so the child spends no time on it.
  const std::vector<std::string> entries = Addresses("imported", 200000);
  // Through this pipe the child reports that its store is open and the import is about to start.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    TSuppressionStore store(path);
    (void)!::write(ready[1], "x", 1);
    store.Add(entries, TSuppressionReason::Imported, "list.txt");
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // Waits for the child. The parent has closed its own writing end, so if the child dies early the
  // read returns 0 and the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::usleep(100 * 1000);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);

  TSuppressionStore store(path);
  const std::size_t count = CountEntries(store);
  EXPECT_TRUE(count == 1 || count == entries.size() + 1) << count;
  EXPECT_TRUE(store.Find("kept@x.test"));
  // The events have to share the fate of the entries: none if the import was rolled back, one if
  // it went through.
  EXPECT_EQ(store.Events("imported0@x.test").size(), count == 1 ? 0u : 1u);
  store.Add({"after@x.test"}, TSuppressionReason::Manual, "test");  // and it takes writes again
  EXPECT_TRUE(store.Find("after@x.test"));
}

TEST(SuppressionStoreTest, RefusesADamagedFileAndLeavesItAsItIs) {
  const StoreFolder folder;
  const std::string path = folder.File("s.sqlite");
  { TSuppressionStore(path).Add(Addresses("a", 50), TSuppressionReason::Manual, "test"); }
  {
    // Opened for reading and writing together, the file keeps its content. Only the first 27 bytes
    // are replaced, which covers the 16 bytes by which SQLite knows its files.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0);
    file << "This is no database header.";
  }
  // Taken after the damage, so the last check shows that the refusal itself wrote nothing.
  const std::string before = Bytes(path);
  try {
    TSuppressionStore store(path);
    FAIL() << "a damaged file was opened";
  } catch (const ESqliteError& refusal) {
    // rfind from position 0 tests for a beginning; the detail inside the bracket is left open.
    EXPECT_EQ(refusal.Message().rfind("The file " + path + " is damaged or is no SQLite database (", 0), 0u)
        << refusal.Message();
    EXPECT_NE(refusal.Message().find("it was left as it is"), std::string::npos);
  }
  EXPECT_EQ(Bytes(path), before);
}

TEST(SuppressionStoreTest, RefusesAnotherProgramsDatabaseAndANewerStore) {
  const StoreFolder folder;
  const std::string foreign = folder.File("other.sqlite");
  {
    // A sound database with a table of its own, closed before its bytes are read.
    TSqliteDatabase db(foreign, TSqliteDatabase::Open::Create, 1000);
    db.Execute("CREATE TABLE contacts(name TEXT)");
  }
  const std::string before = Bytes(foreign);
  try {
    TSuppressionStore store(foreign);
    FAIL();
  } catch (const ESuppressionStore& refusal) {
    EXPECT_EQ(refusal.Message(), "The file " + foreign +
                                     " is not a Corvane suppression store (an SQLite database with other tables); it "
                                     "was left as it is");
  }
  EXPECT_EQ(Bytes(foreign), before);

  const std::string newer = folder.File("newer.sqlite");
  { TSuppressionStore store(newer); }
  {
    TSqliteDatabase db(newer, TSqliteDatabase::Open::Existing, 1000);
    // The test needs a number above SchemaVersion, and the message below repeats it.
    db.Execute("UPDATE store_version SET version = 7");
  }
  try {
    TSuppressionStore store(newer);
    FAIL();
  } catch (const ESuppressionStore& refusal) {
    EXPECT_EQ(refusal.Message(), "The suppression store " + newer +
                                     " was made by a newer Corvane (schema 7; this one knows up to " +
                                     std::to_string(TSuppressionStore::SchemaVersion) + "); it was left as it is");
  }
}

// A store of the first schema (before the bounces read from a mailbox) opens with its entries and
// gains the tables of reports read and soft bounces.
TEST(SuppressionStoreTest, AFirstSchemaStoreIsMigratedKeepingItsEntries) {
  const StoreFolder folder;
  const std::string path = folder.File("old.sqlite");
  {
    TSuppressionStore store(path);
    store.Add({"a@x.test"}, TSuppressionReason::Manual, "test");
  }
  {
    TSqliteDatabase db(path, TSqliteDatabase::Open::Existing, 1000);
    // Takes a current store back to the first schema by dropping the later tables and resetting
    // the version.
    db.Execute("DROP TABLE read_reports; DROP TABLE soft_bounces; UPDATE store_version SET version = 1");
  }
  TSuppressionStore store(path);
  EXPECT_EQ(store.Find("a@x.test")->reason, TSuppressionReason::Manual);
  // True only the first time an id is seen, which tells the caller whether the report is new.
  EXPECT_TRUE(store.MarkReportRead("<r@x>"));
  EXPECT_FALSE(store.MarkReportRead("<r@x>"));
  EXPECT_TRUE(store.CountSoftBounce("a@x.test", "2026-12-01", "test", {}));
  // The same address on the same day counts once, so the number of days below is 1 after two
  // calls.
  EXPECT_FALSE(store.CountSoftBounce("a@x.test", "2026-12-01", "test", {}));
  EXPECT_EQ(store.SoftBounceDays("a@x.test", "2026-11-01"), 1);
}

// SQLite takes a file of no bytes as a new database, so unlike one with other tables it is
// accepted.
TEST(SuppressionStoreTest, AnEmptyFileBecomesAStore) {
  const StoreFolder folder;
  const std::string path = folder.File("empty.sqlite");
  { std::ofstream touch(path); }
  TSuppressionStore store(path);
  store.Add({"a@x.test"}, TSuppressionReason::Manual, "test");
  EXPECT_TRUE(store.Find("a@x.test"));
}

TEST(SuppressionStoreTest, DefaultPathFollowsXdgDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string kept = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(TSuppressionStore::DefaultPath(), "/data/home/corvane/corvane.sqlite");
  ::unsetenv("XDG_DATA_HOME");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // Without HOME there is no fallback path to compare, so the check is skipped.
  if (!home.empty()) {
    EXPECT_EQ(TSuppressionStore::DefaultPath(), home + "/.local/share/corvane/corvane.sqlite");
  }
  // The variable is unset at this point, so it needs putting back only if it was set before.
  if (saved) ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
}

}  // namespace
