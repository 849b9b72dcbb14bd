/*
 * Checks a mailbox URL, then keeps one libcurl handle through which all commands of a session run.
 * The constructor sets the options that hold for the whole session, and Attempt sets those of one
 * command, runs it and returns the outcome; Perform adds to this that a failure goes to Fail,
 * which throws. Two flags are shared between them: connected_ makes OpenSocket refuse a second
 * connection, and reconnect_ lifts that for the next command. Once End has released the handle,
 * Attempt throws.
 */
#include "app/mailbox/CurlSession.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "app/mailbox/MailboxError.h"

namespace {

struct FreeUrl {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct FreeText {
  void operator()(char* text) const { curl_free(text); }
};

// A part of a parsed URL, empty when absent.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  // libcurl allocates the text, so it is owned at once and freed after the copy into the returned
  // string. Any error gives an empty string, not just an absent part.
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
  const std::unique_ptr<char, FreeText> owned(text);
  return text;
}

// Rounds up to whole seconds and never gives 0, which libcurl would take as its default or as no
// limit: 1500 ms becomes 2, and 0 ms becomes 1.
long Seconds(std::chrono::milliseconds timeout) {
  return std::max<long>(1, static_cast<long>((timeout.count() + 999) / 1000));
}

// The server's own words of the refusal among its lines: an IMAP "tag NO ..." or "tag BAD ...", a
// POP3 "-ERR ...". The first one: libcurl logs out after a failed command, into the same lines.
std::string RefusalWords(const std::string& lines) {
  std::istringstream stream(lines);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("-ERR", 0) == 0) return line.size() > 5 ? line.substr(5) : line;
    // In "A3 NO no such mailbox" the tag ends at 2, "NO " matches at 3, and the words from 6 on
    // are returned. Lines starting with * or + carry no tag, so an untagged "* NO" warning is not
    // taken for the refusal.
    const auto tagEnd = line.find(' ');
    if (tagEnd == std::string::npos || line[0] == '*' || line[0] == '+') continue;
    for (const std::string status : {"NO ", "BAD "})
      if (line.compare(tagEnd + 1, status.size(), status) == 0) return line.substr(tagEnd + 1 + status.size());
  }
  return {};
}

}  // namespace

TMailServerAddress ParseMailServerUrl(const std::string& text) {
  const std::unique_ptr<CURLU, FreeUrl> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    throw EMailboxError("not a mailbox URL; one is imaps://host/INBOX, imap://, pop3s://host or pop3://");
  TMailServerAddress address;
  address.scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  if (address.scheme != "imaps" && address.scheme != "imap" && address.scheme != "pop3s" && address.scheme != "pop3")
    throw EMailboxError("a mailbox URL begins with imaps://, imap://, pop3s:// or pop3://");
  // The URL is never quoted in these messages: it may hold a password.
  if (!UrlPart(url.get(), CURLUPART_PASSWORD).empty())
    throw EMailboxError("a mailbox URL may not hold a password; give it as the login's password instead");
  address.host = UrlPart(url.get(), CURLUPART_HOST);
  // With the default-port flag, a URL without a port yields that of its scheme, 993 for imaps.
  address.port = std::atoi(UrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
  address.path = UrlPart(url.get(), CURLUPART_PATH, CURLU_URLDECODE);
  // Only one slash goes: "/INBOX" becomes "INBOX", and a bare "/" becomes empty, which leaves the
  // choice of mailbox to the caller.
  if (!address.path.empty() && address.path.front() == '/') address.path.erase(0, 1);
  // The last letter is enough only because the check above has left just four schemes.
  address.implicitTls = address.scheme.back() == 's';
  return address;
}

bool IsLoopbackHost(const std::string& host) {
  std::string name = host;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name == "localhost" || name == "localhost.") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // inet_pton takes no brackets, while the host of a URL keeps them: "[::1]" is tested as "::1".
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  in6_addr v6{};
  return ::inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

TCurlSession::TCurlSession(const TRemoteMailboxSettings& settings, TMailServerAddress address, std::string protocol)
    : address_(std::move(address)), protocol_(std::move(protocol)), handle_(curl_easy_init()) {
  if (!handle_) throw EMailboxError("cannot set up a " + protocol_ + " session: out of memory");
  base_ = address_.scheme + "://" + address_.host + ":" + std::to_string(address_.port) + "/";
  CURL* handle = handle_.get();
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &TCurlSession::OpenSocket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TCurlSession::Collect);
  // Body and response lines share one callback; Attempt points each at its own string.
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &TCurlSession::Collect);
  // Bounded everywhere: the connection and handshake, each answer, a transfer that stalls.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, Seconds(settings.timeout));
  // Less than one byte a second for the whole timeout counts as stalled.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, Seconds(settings.timeout));
  // In the clear only to this machine; elsewhere STARTTLS or no login at all.
  if (!address_.implicitTls)
    curl_easy_setopt(handle, CURLOPT_USE_SSL,
                     static_cast<long>(IsLoopbackHost(address_.host) ? CURLUSESSL_NONE : CURLUSESSL_ALL));
  // The caFile is added to the system's roots, which stay in the default CA folder.
  if (!settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, settings.tlsNoVerify ? 0L : 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, settings.tlsNoVerify ? 0L : 2L);
  curl_easy_setopt(handle, CURLOPT_USERNAME, settings.user.c_str());
  // A token takes precedence: with one set, the password is not handed to libcurl at all.
  if (!settings.oauthToken.empty())
    curl_easy_setopt(handle, CURLOPT_XOAUTH2_BEARER, settings.oauthToken.c_str());
  else
    curl_easy_setopt(handle, CURLOPT_PASSWORD, settings.password.c_str());
}

TCurlSession::~TCurlSession() = default;

TCurlReply TCurlSession::Perform(const std::string& path, const std::string& command, bool expectBody,
                                 const std::string& doing) {
  TCurlOutcome outcome = Attempt(path, command, expectBody, doing);
  if (!outcome.Succeeded()) Fail(outcome);
  return std::move(outcome.reply);
}

TCurlOutcome TCurlSession::Attempt(const std::string& path, const std::string& command, bool expectBody,
                                   const std::string& doing) {
  if (!handle_) throw EMailboxError(protocol_ + " server " + address_.Where() + ": " + doing + " failed: the session has ended");
  CURL* handle = handle_.get();
  TCurlOutcome outcome{doing};
  const std::string url = base_ + path;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Options stay on the handle between commands, so a null pointer is needed to clear the previous
  // custom command.
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, command.empty() ? nullptr : command.c_str());
  curl_easy_setopt(handle, CURLOPT_NOBODY, expectBody ? 0L : 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &outcome.reply.body);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &outcome.reply.lines);
  curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, reconnect_ ? 1L : 0L);
  // This must come before the transfer: while connected_ is set, OpenSocket would refuse the very
  // connection being asked for.
  if (reconnect_) connected_ = false;
  reconnect_ = false;
  // Cleared so that Fail cannot quote the text of an earlier failure.
  error_[0] = '\0';
  outcome.code = curl_easy_perform(handle);
  // Set on success only. A first command that fails leaves the session free to connect again, and
  // a later failure does not clear the flag.
  if (outcome.Succeeded()) connected_ = true;
  return outcome;
}

void TCurlSession::Reconnect() { reconnect_ = true; }

void TCurlSession::End() { handle_.reset(); }

void TCurlSession::Abandon() {
  if (!handle_) return;
  // The socket is shut down but not closed, as its descriptor still belongs to libcurl. The handle
  // stays too, so End may still follow.
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(handle_.get(), CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
    ::shutdown(socket, SHUT_RDWR);
}

std::string TCurlSession::Escape(const std::string& text) const {
  const std::unique_ptr<char, FreeText> escaped(curl_easy_escape(handle_.get(), text.c_str(), static_cast<int>(text.size())));
  return escaped ? escaped.get() : std::string();
}

size_t TCurlSession::Collect(char* data, size_t size, size_t count, void* target) {
  // Appends, because libcurl delivers data in pieces. Returning any other count than it passed
  // would abort the transfer.
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

curl_socket_t TCurlSession::OpenSocket(void* session, curlsocktype, curl_sockaddr* address) {
  // The refusal reaches Fail as CURLE_COULDNT_CONNECT with connected_ set, which it words as a
  // lost connection. Before the first success libcurl may open several sockets, one for each
  // address it tries.
  if (static_cast<TCurlSession*>(session)->connected_) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype, address->protocol);
}

void TCurlSession::Fail(const TCurlOutcome& failed) const {
  const CURLcode code = failed.code;
  const std::string& doing = failed.doing;
  // The server's own words come first; libcurl's text is used only when no refusal was found and
  // neither special case applies.
  std::string detail = RefusalWords(failed.reply.lines);
  if (detail.empty() && code == CURLE_USE_SSL_FAILED)
    detail = "the server offers no STARTTLS, and the login is not sent in the clear";
  else if (detail.empty() && connected_ && code == CURLE_COULDNT_CONNECT)
    detail = "the connection was lost";
  else if (detail.empty())
    detail = error_[0] != '\0' ? error_ : curl_easy_strerror(code);
  // Before the session stands, libcurl was connecting and logging in, whatever the first command.
  const bool opening = !connected_ && code != CURLE_QUOTE_ERROR && code != CURLE_REMOTE_FILE_NOT_FOUND;
  throw EMailboxError(protocol_ + " server " + address_.Where() + ": " + (opening ? "connecting and logging in" : doing) +
                      " failed: " + detail);
}
