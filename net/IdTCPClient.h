#pragma once
// The client side of the connection: opens it to Host:Port.
#include <functional>
#include <string>

#include "net/IdTCPConnection.h"

class TIdTCPClient : public TIdTCPConnection {
public:
  // Published settings.
  std::string Host;
  int Port = 0;
  std::string BoundIP;  // empty: any local address
  bool UseNagle = true;
  // How long a connect may take before it fails with EIdConnectTimeout; 0 or less: as long as the
  // system's connect takes. Two minutes, as long as a system's own connect attempts usually last.
  int ConnectTimeout = 120000;
  std::function<void()> OnConnected;
  // Told the handle of each new socket before its connect begins, so that a stop that cannot wait
  // can shut it down at any point of the opening (connect, greeting, TLS, login).
  std::function<void(int handle)> OnSocketAllocated;

  virtual void OpenConnection();
  // Starts TLS on the open connection with Host as the name the certificate must hold; the
  // handshake as a whole is bounded by ReadTimeout. See TIdTCPConnection::StartTls.
  TlsHandshakeResult StartTls(TlsVerify verify, const std::string& caFile, TlsStart start = TlsStart::Implicit);

  // The address a connect to `host` goes to: "LOCALHOST" (any case) is 127.0.0.1, a dotted
  // address stays as it is, any other name is looked up (its first IPv4 address). A failed lookup
  // raises EIdSocketError naming the host.
  static std::string ResolveHost(const std::string& host);

private:
  void BindSocket();
  void Connect();
};
