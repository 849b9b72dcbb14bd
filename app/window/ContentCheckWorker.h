#pragma once
// The content check that "send mail" shows before a run, on a thread of its own: over a long list
// or a large page it takes a while the window need not freeze for. What it found reaches the
// window's thread as a queued call.
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/input/RunInput.h"
#include "platform/StringList.h"

class QObject;

struct TContentCheckJob {
  SendRunInput input;
  QString addressText;  // the list memo's raw text, made into the input's address lines on the worker
  TStringList imageExtensions;
};

// How a check ended: the findings to show ("error: ..." and "warning: ..."), or why it failed.
struct TContentCheckEnd {
  std::vector<std::string> items;
  std::optional<std::string> failure;
};

class TContentCheckWorker {
public:
  using Finished = std::function<void(const TContentCheckEnd&)>;
  // `finished` is called on the thread of `context` when the check has ended; a call still queued
  // when `context` goes is dropped with it.
  TContentCheckWorker(TContentCheckJob job, QObject& context, Finished finished);
  ~TContentCheckWorker();  // waits for the thread
  TContentCheckWorker(const TContentCheckWorker&) = delete;
  TContentCheckWorker& operator=(const TContentCheckWorker&) = delete;

  void Start();

private:
  void Run();

  TContentCheckJob job_;
  QObject& context_;
  Finished finished_;
  std::thread thread_;
};
