#pragma once
// Shared pieces of the SMTP client tests: server scripts built from the server's side of the
// dialogue, a client pointed at a scripted server, and a small plain message with its wire text.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "message/IdMessage.h"
#include "mime/IdGlobal.h"
#include "smtp/IdSMTP.h"
#include "net/IdTCPExceptions.h"
#include "net/IdTCPSocket.h"
#include "support/ScriptedServer.h"

namespace smtptest {

// The server's side of a dialogue, step by step.
class Script {
public:
  // The 220 greeting, then the answer to the client's EHLO line.
  Script& Greet(std::string ehloReply = "250 capture.test\r\n") {
    steps_.push_back(scripted::Send("220 capture.test ESMTP\r\n"));
    return Answer(std::move(ehloReply));
  }
  // Reads one line of the client's and sends `reply`.
  Script& Answer(std::string reply) {
    steps_.push_back(scripted::ExpectLine());
    steps_.push_back(scripted::Send(std::move(reply)));
    return *this;
  }
  // Rset, Mail from, `recipients` RCPT lines, Data, the message text up to its "." line: all accepted.
  Script& Transaction(int recipients = 1) {
    Answer("250 reset\r\n").Answer("250 sender ok\r\n");
    for (int i = 0; i < recipients; ++i) Answer("250 recipient ok\r\n");
    return Answer("354 go ahead\r\n").AcceptData();
  }
  // Reads the message text through its ending "." line and accepts it.
  Script& AcceptData() {
    steps_.push_back(scripted::ReadUntil("\r\n.\r\n"));
    steps_.push_back(scripted::Send("250 queued\r\n"));
    return *this;
  }
  Script& Then(scripted::Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  // Reads whatever else comes until the client closes, so its Quit is recorded.
  std::vector<scripted::Step> UntilClosed() {
    steps_.push_back(scripted::StaySilent());
    return steps_;
  }
  std::vector<scripted::Step> Steps() const { return steps_; }

private:
  std::vector<scripted::Step> steps_;
};

inline std::unique_ptr<TIdSMTP> ClientFor(const ScriptedServer& server) {
  auto client = std::make_unique<TIdSMTP>();
  client->Host = "127.0.0.1";
  client->Port = server.Port();
  client->ReadTimeout = 5000;  // a script that went wrong fails the test instead of hanging it
  return client;
}

inline std::string Ehlo() { return "ehlo " + LocalHostName() + "\r\n"; }
inline std::string Helo() { return "Helo " + LocalHostName() + "\r\n"; }

// A plain message without parts, dated so that its text is known to the byte.
inline std::unique_ptr<TIdMessage> PlainMessage() {
  auto message = std::make_unique<TIdMessage>();
  message->From().Address = "sender@example.com";
  message->Subject = "Hi";
  message->Recipients().SetAddressesText("rcpt@example.com");
  message->Body().Add("Hello");
  message->Date = EncodeDateTime(2024, 5, 6, 7, 8, 9);
  return message;
}

// What the writer puts on the wire for PlainMessage(), before the client's "." line.
inline std::string PlainMessageText(const TIdMessage& message) {
  return "From: sender@example.com\r\n"
         "Subject: Hi\r\n"
         "To: rcpt@example.com\r\n"
         "Date: " + InternetDateText(message.Date) + "\r\n"
         "X-Priority: 3\r\n"
         "X-Library: Corvane 1.0\r\n"
         "\r\n"
         "Hello\r\n";
}

// The message of the EIdProtocolReplyError that `action` raises; "(no reply error)" when none.
template <class Action>
std::string ReplyErrorOf(Action&& action) {
  try {
    action();
  } catch (const EIdProtocolReplyError& e) {
    return e.Message();
  }
  return "(no reply error)";
}

// Every line of `text` that begins with `prefix`, in order, with its CR LF.
inline std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    end = end == std::string::npos ? text.size() : end + 2;
    if (text.compare(at, prefix.size(), prefix) == 0) found.push_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

}  // namespace smtptest
