#pragma once
// A window whose dialogs and message boxes answer from the test, and a private folder for the
// files the test loads.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QSettings>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/WindowSettings.h"
#include "app/window/corvane_u.h"
#include "app/window/PasswordStore.h"

// The tests' keyring: a map, or (answers false) a desktop without any keyring.
struct FakeKeyring {
  std::map<std::string, std::string> entries;
  bool answers = true;
};

class FakePasswordStore : public TPasswordStore {
public:
  explicit FakePasswordStore(FakeKeyring& keyring) : keyring_(keyring) {}
  std::optional<Secret> Read(const std::string& key) override {
    const auto found = keyring_.entries.find(key);
    if (!keyring_.answers || found == keyring_.entries.end()) return std::nullopt;
    Secret secret;
    secret.Append(found->second);
    return secret;
  }
  std::optional<std::string> Write(const std::string& key, std::string_view password) override {
    if (!keyring_.answers) return std::string(SNoKeyring);
    keyring_.entries[key] = std::string(password);
    return std::nullopt;
  }
  void Remove(const std::string& key) override { keyring_.entries.erase(key); }

private:
  FakeKeyring& keyring_;
};

class ScriptedPlatform : public TFormPlatform {
public:
  std::deque<QString> choices;  // what the next dialogs return; an empty name or none left: cancel
  std::vector<QString> messages;               // texts of the modal boxes shown
  std::vector<QString> errors;                 // texts of the error boxes shown
  std::vector<QString> warnings;               // texts of the warning boxes shown
  std::vector<QString> confirmations;          // texts of the send-anyway boxes shown
  bool sendAnyway = false;                     // the answer to them
  std::deque<bool> stopOnClose;                // answers to closing during a run; none left: keep sending
  int closeQuestions = 0;

  std::optional<QString> ChooseFile(QWidget*) override {
    if (choices.empty()) return std::nullopt;
    const QString choice = choices.front();
    choices.pop_front();
    if (choice.isEmpty()) return std::nullopt;
    return choice;
  }
  void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text); }
  void ShowException(QWidget*, const QString& message) override { errors.push_back(message); }
  void ShowWarning(QWidget*, const QString& text) override { warnings.push_back(text); }
  bool ConfirmSend(QWidget*, const QString& text) override {
    confirmations.push_back(text);
    return sendAnyway;
  }
  bool ConfirmStopOnClose(QWidget*) override {
    ++closeQuestions;
    if (stopOnClose.empty()) return false;
    const bool stop = stopOnClose.front();
    stopOnClose.pop_front();
    return stop;
  }
  std::optional<QString> ChooseSaveFile(QWidget* owner) override { return ChooseFile(owner); }
  std::optional<QString> ChooseFolder(QWidget* owner) override { return ChooseFile(owner); }
  std::unique_ptr<TPasswordStore> OpenPasswordStore() override { return std::make_unique<FakePasswordStore>(*keyring); }

  // Shared, so that a window made again (a restart) finds what the first one kept.
  std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
};

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("corvane-window-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    std::filesystem::create_directories(folder_);
    OpenWindowSettings()->clear();  // each test starts as a first start (the location is the test program's own)
    auto platform = std::make_unique<ScriptedPlatform>();
    platform_ = platform.get();
    form_ = std::make_unique<TForm1>(std::move(platform));
    form_->CheckAction->setChecked(false);  // the content check's box has tests of its own
  }
  void TearDown() override {
    form_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // The operator picks `path` in the next dialog.
  void Choose(const std::string& path) { platform_->choices.push_back(QString::fromStdString(path)); }
  void Cancel() { platform_->choices.push_back(QString()); }

  static std::string Source(const std::string& relative) {
    return std::string(CORVANE_SOURCE_DIR) + "/" + relative;
  }

  TForm1& Form() { return *form_; }
  ScriptedPlatform& Platform() { return *platform_; }
  const std::filesystem::path& Folder() const { return folder_; }

private:
  static inline int serial_ = 0;
  std::filesystem::path folder_;
  ScriptedPlatform* platform_ = nullptr;
  std::unique_ptr<TForm1> form_;
};
