#pragma once
// Runs the built corvane program for the command's end-to-end tests: its output on pipes (so not a
// terminal), collected until it exits; killed by PID if it is not done within a minute. A test that
// signals the program while it runs starts it, signals its Pid(), then waits.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

struct Outcome {
  int exitCode = -1;  // -1 when it did not exit by itself
  int signal = 0;     // the signal that ended it, if one did
  std::string out;
  std::string err;
};

class RunningProgram {
public:
  // Starts the program with `args` in `folder`.
  RunningProgram(const std::vector<std::string>& args, const std::filesystem::path& folder) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      std::vector<std::string> all = {CORVANE_PROGRAM};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    fds_[0] = {out[0], POLLIN, 0};
    fds_[1] = {err[0], POLLIN, 0};
  }
  ~RunningProgram() {
    if (pid_ > 0) Wait();
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t Pid() const { return pid_; }

  // Collects its output until it exits (at most a minute, then it is killed).
  Outcome Wait() {
    std::string* texts[2] = {&outcome_.out, &outcome_.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
      if (::poll(fds_, 2, 200) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds_[i].fd < 0 || !(fds_[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t got = ::read(fds_[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          texts[i]->append(buffer, static_cast<std::size_t>(got));
        } else {
          ::close(fds_[i].fd);
          fds_[i].fd = -1;
          --open;
        }
      }
    }
    for (auto& fd : fds_)
      if (fd.fd >= 0) ::close(fd.fd);
    if (pid_ <= 0) return outcome_;
    if (open > 0) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    outcome_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome_;
  }

private:
  pid_t pid_ = -1;
  pollfd fds_[2] = {{-1, 0, 0}, {-1, 0, 0}};
  Outcome outcome_;
};

inline Outcome RunProgram(const std::vector<std::string>& args, const std::filesystem::path& folder) {
  return RunningProgram(args, folder).Wait();
}
