#pragma once
// A run's record of the mails it sends (bounce tag, Message-ID, line), written to the store in
// batches so that a transaction a mail does not slow the run; what is left is written when the
// log goes. The connections' threads record through one log.
#include <cstddef>
#include <mutex>
#include <vector>

#include "app/suppression/SuppressionStore.h"

class TSentMailLog {
public:
  static constexpr std::size_t BatchSize = 500;

  explicit TSentMailLog(TSuppressionStore& store) : store_(store) {}
  // Writes what is left; a failure then is dropped (the mails went out whatever the store says).
  ~TSentMailLog();
  TSentMailLog(const TSentMailLog&) = delete;
  TSentMailLog& operator=(const TSentMailLog&) = delete;

  // A store that cannot be written fails with its exception, once a batch is full.
  void Record(TSentMail mail);
  void Flush();

private:
  void FlushLocked();

  TSuppressionStore& store_;
  std::mutex mutex_;
  std::vector<TSentMail> batch_;
};
