#pragma once
// One logged-in conversation with a mail server through libcurl: the checks of the certificate as
// for sending (the system's roots and the caFile), login by password or XOAUTH2 token, timeouts on
// connecting and on every answer, and a single connection for the whole session -- a dropped one
// fails the next command rather than being replaced in silence, so a server's per-session state
// (a read-only mailbox, POP3's message numbers and pending deletions) cannot change under it.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/mailbox/MailboxSource.h"

// Where the server is, as the URL names it.
struct TMailServerAddress {
  std::string scheme;  // "imaps", "imap", "pop3s", "pop3"
  std::string host;    // as typed, brackets of an IPv6 address kept
  int port = 0;
  std::string path;    // decoded, without the leading slash
  bool implicitTls = false;
  std::string Where() const { return host + ":" + std::to_string(port); }
};

// Parses the URL of a remote mailbox; refuses an unknown scheme and a password inside the URL.
TMailServerAddress ParseMailServerUrl(const std::string& url);
// Whether the host as typed is this machine: localhost, 127.0.0.0/8, ::1.
bool IsLoopbackHost(const std::string& host);

// What one command brought back.
struct TCurlReply {
  std::string body;   // the transfer: a fetched message, or the untagged lines of a custom command
  std::string lines;  // every response line of the server's, in order
};

class TCurlSession {
public:
  // `protocol` names the server in messages ("IMAP", "POP3").
  TCurlSession(const TRemoteMailboxSettings& settings, TMailServerAddress address, std::string protocol);
  ~TCurlSession();
  TCurlSession(const TCurlSession&) = delete;
  TCurlSession& operator=(const TCurlSession&) = delete;

  // Runs one request on the session's connection: `path` is appended to the server's URL (already
  // escaped), `command` replaces the protocol's own request when not empty, `expectBody` false for
  // a command answered by a status line only. Failures throw EMailboxError naming the server,
  // `doing` and the server's words or curl's.
  TCurlReply Perform(const std::string& path, const std::string& command, bool expectBody, const std::string& doing);
  // Fetches the message `path` names: nothing when the transfer failed and `absent` reads the
  // server's response lines as saying it has no such message. libcurl drops the connection after a
  // failed transfer, so the session's next command makes a new one, on which the caller has its
  // mailbox to open again.
  std::optional<TCurlReply> Fetch(const std::string& path, const std::string& doing,
                                  bool (*absent)(std::string_view lines));

  // Ends the session as the protocol does (IMAP's LOGOUT, POP3's QUIT), as libcurl ends it.
  void End();
  // Cuts the connection without a word to the server (what a lost connection does).
  void Abandon();

  const TMailServerAddress& Address() const { return address_; }
  std::string Escape(const std::string& text) const;

private:
  struct FreeHandle {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  static size_t Collect(char* data, size_t size, size_t count, void* target);
  static curl_socket_t OpenSocket(void* session, curlsocktype purpose, curl_sockaddr* address);
  CURLcode Run(const std::string& path, const std::string& command, bool expectBody, TCurlReply& reply);
  [[noreturn]] void Fail(CURLcode code, const TCurlReply& reply, const std::string& doing) const;

  TMailServerAddress address_;
  std::string protocol_;
  std::string base_;
  std::unique_ptr<CURL, FreeHandle> handle_;
  char error_[CURL_ERROR_SIZE] = {};
  bool connected_ = false;  // the session's connection is made; no other may follow
  bool reconnect_ = false;  // the server dropped it after an answer; the next command makes another
};
