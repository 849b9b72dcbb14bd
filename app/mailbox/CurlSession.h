#pragma once
// One logged-in conversation with a mail server through libcurl: the checks of the certificate as
// for sending (the system's roots and the caFile), login by password or XOAUTH2 token, timeouts on
// connecting and on every answer, and a single connection for the whole session -- a dropped one
// fails the next command rather than being replaced in silence, so a server's per-session state
// (a read-only mailbox, POP3's message numbers and pending deletions) cannot change under it.
#include <curl/curl.h>

#include <memory>
#include <string>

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

// A command's reply with libcurl's verdict on it, for a caller that looks at a failure first.
struct TCurlOutcome {
  std::string doing;  // what the command was for, as a failure names it
  CURLcode code = CURLE_OK;
  TCurlReply reply;
  bool Succeeded() const { return code == CURLE_OK; }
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
  // Runs a request as Perform does, but hands a failure back: the caller may find that it says no
  // more than that a message is not there, and go on after Reconnect; else it reports it by Fail.
  TCurlOutcome Attempt(const std::string& path, const std::string& command, bool expectBody, const std::string& doing);
  [[noreturn]] void Fail(const TCurlOutcome& failed) const;
  // Lets the next command make a new connection: libcurl drops the old one after a failed request.
  // The caller then sets up on it what the session had (a selected mailbox, message numbers).
  void Reconnect();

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

  TMailServerAddress address_;
  std::string protocol_;
  std::string base_;
  std::unique_ptr<CURL, FreeHandle> handle_;
  char error_[CURL_ERROR_SIZE] = {};
  bool connected_ = false;  // the session's connection is made; no other may follow
  bool reconnect_ = false;  // the next command makes a new connection in place of a dropped one
};
