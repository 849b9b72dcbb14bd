#pragma once
// A window pointed at a capture server.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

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
