// The journal's lock: a second run on a journal is refused at once, naming the journal and the
// process that holds it, whatever path it names the journal by; a lock left by a killed process
// blocks no one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/delivery/JournalLock.h"

namespace fs = std::filesystem;
using Journal = TJournalLock::Journal;

namespace {

class JournalLockTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("corvane-lock-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / "run.csv").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::string path_;
};

std::string InUse(const std::string& path, const std::string& process) {
  return "The journal " + path + " is in use by another run (process " + process +
         "): two runs on one journal would send its mails twice. Let that run end, or stop it, first";
}

// What a run that wants the journal now is told: empty when it gets the lock.
std::string Refusal(const std::string& path, Journal journal) {
  try {
    const TJournalLock lock(path, journal);
    return "";
  } catch (const EJournalInUse& refusal) {
    return refusal.Message();
  }
}

TEST_F(JournalLockTest, ASecondRunIsRefusedUntilTheFirstEnds) {
  const std::string self = std::to_string(::getpid());
  const std::string link = (folder_ / "link.csv").string();
  {
    const TJournalLock first(path_, Journal::New);
    EXPECT_TRUE(fs::exists(path_));
    // In this process too (the window), and by another name of the same file.
    EXPECT_EQ(Refusal(path_, Journal::Existing), InUse(path_, self));
    EXPECT_EQ(Refusal(path_, Journal::New), InUse(path_, self));
    fs::create_symlink(path_, link);
    EXPECT_EQ(Refusal(link, Journal::Existing), InUse(link, self));
  }
  EXPECT_FALSE(fs::exists(path_ + ".pid"));
  EXPECT_EQ(Refusal(path_, Journal::Existing), "");
}

TEST_F(JournalLockTest, AMissingJournalToResumeIsNotMade) {
  try {
    const TJournalLock lock(path_, Journal::Existing);
    FAIL();
  } catch (const Exception& refusal) {
    EXPECT_EQ(refusal.Message(), "Cannot resume: there is no journal " + path_);
  }
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(JournalLockTest, ALockLeftByAKilledProcessBlocksNoOne) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      const TJournalLock held(path_, Journal::New);
      if (::write(ready[1], "x", 1) == 1)
        for (;;) ::pause();
    } catch (...) {
    }
    ::_exit(1);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool held = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  const std::string whileHeld = held ? Refusal(path_, Journal::Existing) : "";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(held);
  EXPECT_EQ(whileHeld, InUse(path_, std::to_string(child)));

  const TJournalLock next(path_, Journal::Existing);
  // The note the killed process left names the new holder now.
  EXPECT_EQ(Refusal(path_, Journal::Existing), InUse(path_, std::to_string(::getpid())));
}

}  // namespace
