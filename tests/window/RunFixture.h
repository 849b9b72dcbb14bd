#pragma once
// A window pointed at a capture server, and a timer on the window's thread that records how long
// the window went without answering while a run was on.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "WindowFixture.h"
#include "support/CaptureServer.h"

// Ticks every few milliseconds while it lives, running `onTick` at each; the longest gap between
// two ticks is the longest time the window's thread did not get to its events.
class TickRecorder {
public:
  using Clock = std::chrono::steady_clock;
  explicit TickRecorder(std::function<void()> onTick = {}) : onTick_(std::move(onTick)) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick(); });
    last_ = Clock::now();
    timer_.start(5);
  }
  std::chrono::milliseconds LongestGap() const { return longest_; }
  int Ticks() const { return ticks_; }

private:
  void Tick() {
    const Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_));
    last_ = now;
    ++ticks_;
    if (onTick_) onTick_();
  }
  QTimer timer_;
  std::function<void()> onTick_;
  Clock::time_point last_;
  std::chrono::milliseconds longest_{0};
  int ticks_ = 0;
};

class RunTest : public WindowTest {
protected:
  void PointAt(const CaptureServer& server, const QString& addresses) {
    Form().Edit2->setText("127.0.0.1");
    Form().Edit3->setText(QString::number(server.Port()));
    Form().Memo1->setPlainText(addresses);
    Form().CheckBox1->setChecked(true);  // the sample page's picture goes inline: no send-anyway box
  }
  static QString Addresses(int count) {
    QString lines;
    for (int i = 1; i <= count; ++i) lines += QString("user%1@example.com\n").arg(i);
    return lines;
  }
  // The recipients of every mail the server took, in arrival order.
  static std::vector<std::string> Recipients(const CaptureServer& server) {
    std::vector<std::string> recipients;
    for (const auto& mail : server.Mails()) {
      auto json = mail;
      const std::string meta = CaptureServer::ReadFile(json.replace_extension(".json"));
      const std::size_t at = meta.find("user");
      recipients.push_back(meta.substr(at, meta.find('"', at) - at));
    }
    return recipients;
  }
};
