// Where the login's password comes from: a file's first line, the environment, or a prompt on a
// terminal with echo off (a pseudo-terminal here), and the refusals when none gives one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/input/PasswordSource.h"
#include "platform/Exception.h"
#include "support/EnvironmentGuard.h"

namespace {

namespace fs = std::filesystem;

class PasswordSource : public testing::Test {
protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("corvane-password-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string File(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    return (folder_ / name).string();
  }

  // The message of the Exception that obtaining the password raises, or what it returned.
  static std::string Outcome(const std::string& file, int input) {
    std::ostringstream prompt;
    try {
      return "password:" + std::string(ObtainPassword(file, input, prompt, "bob", "mail.example.net:587").View());
    } catch (const Exception& failure) {
      return failure.Message();
    }
  }

  fs::path folder_;
};

TEST_F(PasswordSource, TheFileGivesItsFirstLineAndWinsOverTheEnvironment) {
  const EnvironmentGuard environment(PasswordVariable, "from the environment");
  const struct {
    std::string bytes, expected;
  } cases[] = {
      {"s3cret pass!\n", "password:s3cret pass!"},
      {"s3cret pass!\r\nsecond line\r\n", "password:s3cret pass!"},
      {"no line end", "password:no line end"},
      {"\xEF\xBB\xBFs3cret\r\n", "password:s3cret"},  // a Windows editor's byte-order mark is no part of it
      {std::string(5000, 'k') + "\n", "password:" + std::string(5000, 'k')},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(File("pw", c.bytes), -1), c.expected);
}

TEST_F(PasswordSource, TheEnvironmentServesWithoutAFile) {
  const EnvironmentGuard environment(PasswordVariable, "from the environment");
  EXPECT_EQ(Outcome("", -1), "password:from the environment");
}

TEST_F(PasswordSource, RefusalsNameWhatIsMissing) {
  const EnvironmentGuard environment(PasswordVariable, nullptr);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_EQ(Outcome("", pipeFds[0]), "no password for bob: set CORVANE_PASSWORD or use --password-file (standard "
                                     "input is not a terminal to ask on)");
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  const std::string missing = (folder_ / "missing").string();
  EXPECT_EQ(Outcome(missing, -1), "cannot read the password file " + missing + ": No such file or directory");
  const std::string empty = File("empty", "\n");
  EXPECT_EQ(Outcome(empty, -1), "the password file " + empty + " is empty");
  EXPECT_EQ(Outcome(folder_.string(), -1), "cannot read the password file " + folder_.string() + ": Is a directory");
}

// On a terminal: asked with a prompt, typed without echo, the terminal's settings restored after.
TEST_F(PasswordSource, OnATerminalItIsTypedWithoutEcho) {
  const EnvironmentGuard environment(PasswordVariable, nullptr);
  int master = -1, terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);

  // Types once echo is off (input typed before that would be flushed with the settings change).
  std::thread typist([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    termios now{};
    while (std::chrono::steady_clock::now() < deadline && ::tcgetattr(terminal, &now) == 0 && (now.c_lflag & ECHO))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string typed = "typed s3cret\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  });
  std::ostringstream prompt;
  const Secret secret = ObtainPassword("", terminal, prompt, "bob", "mail.example.net:587");
  typist.join();

  EXPECT_EQ(secret.View(), "typed s3cret");
  EXPECT_EQ(prompt.str(), "Password for bob at mail.example.net:587: ");
  termios after{};
  ASSERT_EQ(::tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // What the terminal showed: only the line end, never the typed characters.
  std::string shown;
  char buffer[256];
  for (pollfd ready{master, POLLIN, 0}; ::poll(&ready, 1, 100) > 0;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  ::close(master);
  ::close(terminal);
}

}  // namespace
