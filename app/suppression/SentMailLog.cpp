#include "app/suppression/SentMailLog.h"

TSentMailLog::~TSentMailLog() {
  try {
    Flush();
  } catch (const std::exception&) {
    // Nothing can be done about it here; Flush before the log goes reports it.
  }
}

void TSentMailLog::Record(TSentMail mail) {
  const std::lock_guard lock(mutex_);
  batch_.push_back(std::move(mail));
  if (batch_.size() >= BatchSize) FlushLocked();
}

void TSentMailLog::Flush() {
  const std::lock_guard lock(mutex_);
  FlushLocked();
}

void TSentMailLog::FlushLocked() {
  std::vector<TSentMail> batch = std::move(batch_);
  batch_.clear();
  store_.RecordSent(batch);
}
