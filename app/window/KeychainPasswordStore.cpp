#include "app/window/KeychainPasswordStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace {

constexpr const char* kService = "corvane";
// A keyring that does not answer within this is taken as none; the window must not hang on it.
constexpr int kAnswerLimitMs = 5000;

// Runs the job to its end (or the limit) in a local event loop; true when it succeeded.
bool RunJob(QKeychain::Job& job) {
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  QTimer::singleShot(kAnswerLimitMs, &loop, &QEventLoop::quit);
  job.start();
  if (!finished) loop.exec();
  return finished && job.error() == QKeychain::NoError;
}

}  // namespace

std::optional<Secret> TKeychainPasswordStore::Read(const std::string& key) {
  QKeychain::ReadPasswordJob job(kService);
  job.setAutoDelete(false);
  job.setKey(QString::fromStdString(key));
  if (!RunJob(job)) return std::nullopt;
  QByteArray bytes = job.binaryData();
  Secret secret;
  secret.Append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  bytes.fill('\0');
  return secret;
}

std::optional<std::string> TKeychainPasswordStore::Write(const std::string& key, std::string_view password) {
  QKeychain::WritePasswordJob job(kService);
  job.setAutoDelete(false);
  job.setKey(QString::fromStdString(key));
  QByteArray bytes(password.data(), static_cast<qsizetype>(password.size()));
  job.setBinaryData(bytes);
  bytes.fill('\0');
  if (RunJob(job)) return std::nullopt;
  return std::string(SNoKeyring);
}

void TKeychainPasswordStore::Remove(const std::string& key) {
  QKeychain::DeletePasswordJob job(kService);
  job.setAutoDelete(false);
  job.setKey(QString::fromStdString(key));
  RunJob(job);
}
