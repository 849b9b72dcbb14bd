#pragma once
// What the send run and command tests share: a scratch folder for pages, lists and images, a
// private temporary directory (TMPDIR) that has to be empty again after every run, the capturing
// SMTP server, and readers for what it stored.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/page/InlineImages.h"
#include "app/delivery/SendRun.h"
#include "smtp/IdSMTP.h"
#include "support/CaptureServer.h"
#include "support/LocaleGuard.h"
#include "support/TestTools.h"

namespace sendtest {

using testtools::CommandOutput;
using testtools::ParsedMail;

namespace fs = std::filesystem;

using Events = std::vector<std::string>;

// Records what the run shows, in order: "count:N", "failure:...", "error:...".
class RecordingReport : public SendRunReport {
public:
  void ShowSentCount(const std::string& text) override { events.push_back("count:" + text); }
  void ShowFailure(const std::string& message) override { events.push_back("failure:" + message); }
  void ShowError(const std::string& message) override { events.push_back("error:" + message); }
  Events events;
};

// Deterministic bytes standing in for an image.
inline std::string ImageBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<char>(seed >> 16);
  }
  return bytes;
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::size_t Occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

// The stored envelope of mail `mail` (nnnn.json beside nnnn.eml).
inline std::string Envelope(const fs::path& mail) {
  return CaptureServer::ReadFile(fs::path(mail).replace_extension(".json"));
}

inline std::string PeerPort(const fs::path& mail) {
  const std::string json = Envelope(mail);
  const auto at = json.find("\"peer_port\": ");
  return at == std::string::npos ? "" : json.substr(at + 13, json.find('}', at) - at - 13);
}

class SendFixture : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("corvane-send-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "tmp");
    if (const char* previous = std::getenv("TMPDIR")) previousTmpDir_ = previous;
  }
  void TearDown() override {
    RestoreTmpDir();
    server_.reset();
    fs::remove_all(folder_);
  }

  // Starts the server (before TMPDIR moves, so its outbox stays out of the checked folder), then
  // points TMPDIR at the empty scratch temporary directory.
  CaptureServer& StartServer(std::vector<std::string> refused = {}, bool smtpUtf8 = false) {
    CaptureOptions options;
    options.refusedRecipients = std::move(refused);
    options.smtpUtf8 = smtpUtf8;
    return StartServer(options);
  }
  CaptureServer& StartServer(const CaptureOptions& options) {
    server_ = std::make_unique<CaptureServer>(options);
    ::setenv("TMPDIR", TmpDir().c_str(), 1);
    return *server_;
  }
  void RestoreTmpDir() {
    if (previousTmpDir_) ::setenv("TMPDIR", previousTmpDir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  std::string TmpDir() const { return (folder_ / "tmp").string(); }
  bool TmpDirIsEmpty() const { return fs::is_empty(folder_ / "tmp"); }

  // A page in `folder` whose lines are given; returns its path.
  fs::path WritePage(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    WriteFile(folder_ / name, text);
    return folder_ / name;
  }

  fs::path folder_;
  std::unique_ptr<CaptureServer> server_;
  std::optional<std::string> previousTmpDir_;
};

// A send run as a shell drives it, in-process, against the capture server when one is started.
class SendRunFixture : public SendFixture {
protected:
  // The page's relative images resolve in the scratch folder.
  SendRunResult Run(const std::vector<std::string>& addresses, const std::vector<std::string>& page = {"<p>hi</p>"}) {
    input_.host = "127.0.0.1";
    if (server_) input_.portText = std::to_string(server_->Port());
    input_.addressLines = TStringList();
    for (const auto& line : addresses) input_.addressLines.Add(line);
    input_.pageLines = TStringList();
    for (const auto& line : page) input_.pageLines.Add(line);
    input_.pageFolder = folder_.string();
    return RunSend(smtp_, extensions_, input_, report_);
  }

  LocaleGuard locale_{LocaleFromName("en_US.UTF-8")};
  TIdSMTP smtp_;
  TStringList extensions_ = BuildImageExtensions();
  SendRunInput input_;
  RecordingReport report_;
};

}  // namespace sendtest
