#pragma once
// Helpers of the connection tests: a client aimed at a scripted server with short, bounded waits,
// and a loopback port that nothing listens on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "net/IdTCPClient.h"
#include "support/ScriptedServer.h"

inline std::unique_ptr<TIdTCPClient> ClientFor(const ScriptedServer& server) {
  auto client = std::make_unique<TIdTCPClient>();
  client->Host = "127.0.0.1";
  client->Port = server.Port();
  client->ConnectTimeout = 5000;
  client->ReadTimeout = 5000;
  return client;
}

inline std::unique_ptr<TIdTCPClient> ConnectedClient(const ScriptedServer& server) {
  auto client = ClientFor(server);
  client->OpenConnection();
  return client;
}

// A port on 127.0.0.1 that was free a moment ago: connecting to it is refused.
inline int UnusedLoopbackPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}
