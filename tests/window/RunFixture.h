#pragma once
// A window pointed at a capture server.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "WindowFixture.h"
#include "support/CaptureServer.h"
#include "support/TickRecorder.h"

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
  // fault_smtp.py holding the reply to mail `mail`'s final "." until Release: the run is mid-way
  // for as long as the test needs.
  static std::unique_ptr<CaptureServer> HoldingServer(int mail, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--hold-at", std::to_string(mail), "--lifetime", "30"});
    return std::make_unique<CaptureServer>("fault_smtp.py", options);
  }
  static bool Holding(const CaptureServer& server) { return std::filesystem::exists(server.Outbox() / "holding"); }
  static void Release(const CaptureServer& server) { std::ofstream(server.Outbox() / "release").flush(); }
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
