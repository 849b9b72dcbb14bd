/*
 * Opens the connection in a fixed order: clear the old state, allocate the socket, announce its
 * handle, bind, resolve the host, connect. A failure from the bind onward closes the socket and
 * passes the first exception on. StartTls packs this object's settings into options for the
 * inherited handshake, and reading and writing are inherited too.
 */
#include "net/IdTCPClient.h"

#include "platform/TextUtils.h"
#include "net/IdTCPSocketErrors.h"

void TIdTCPClient::OpenConnection() {
  if (Socket().HandleAllocated()) throw EIdAlreadyConnected();
  // A previous DropConnection left closedByPeer_ set; uncleared, it would make the first read or
  // write fail as closed.
  ResetForOpen();
  if (!Socket().Allocate()) throw EIdInvalidSocket();
  if (OnSocketAllocated) OnSocketAllocated(Socket().Handle());
  try {
    BindSocket();
    Socket().SetPeer(ResolveHost(Host), Port);
    if (!UseNagle) Socket().SetNoDelay(true);
    Connect();
    // Copied into the socket here, so a later change of WriteTimeout does not reach this
    // connection.
    Socket().SetSendTimeout(WriteTimeout);
  } catch (...) {
    // The overridden close runs (a subclass may have its own to do); whatever it raises is
    // dropped for the first failure, and the socket is closed whatever it did.
    try {
      CloseConnection();
    } catch (...) {
    }
    // Returns at once if CloseConnection has already closed the handle.
    DropConnection();
    throw;
  }
  if (OnConnected) OnConnected();
}

TlsHandshakeResult TIdTCPClient::StartTls(TlsVerify verify, const std::string& caFile, TlsStart start) {
  TlsClientOptions options;
  options.host = Host;
  options.port = Port;
  options.verify = verify;
  options.caFile = caFile;
  options.timeoutMs = ReadTimeout;
  options.timeLimitText = WordTimeLimit(TimeLimitText, ReadTimeout);
  options.start = start;
  return TIdTCPConnection::StartTls(options);
}

std::string TIdTCPClient::ResolveHost(const std::string& host) {
  if (SameText(host, "LOCALHOST")) return "127.0.0.1";
  if (DottedIPv4(host)) return host;
  const TIdLookupResult found = LookupIPv4(host);
  if (found.error == 0) return found.address;
  const std::string_view description = SocketErrorDescription(found.error);
  throw EIdSocketError(found.error, description.empty() ? host : std::string(description) + ": " + host);
}

void TIdTCPClient::BindSocket() {
  const int error = Socket().Bind(BoundIP, 0);
  if (error == Id_WSAEADDRINUSE) throw EIdCouldNotBindSocket();
  if (error != 0) throw EIdSocketError(error);
}

void TIdTCPClient::Connect() {
  const int error = Socket().Connect(ConnectTimeout);
  // Our own limit has its own result value; a time-out reported by the system takes the next line
  // instead.
  if (error == TIdTCPSocket::kLimitExpired) throw EIdConnectTimeout(Host + ":" + std::to_string(Port), WordTimeLimit(TimeLimitText, ConnectTimeout));
  if (error != 0) throw EIdSocketError(error);
}
