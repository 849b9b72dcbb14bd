// Exchanges on loopback: a data block of many short lines (each written on its own, as the mail
// writer does) followed by the "." command and its 250 reply, against a scripted server thread.
// The worst exchange shows whether a reply ever waits for a delayed acknowledgement (~40 ms).
//
//   Exchange/<lines>        the connection as the mailer uses it (Nagle on, writes corked)
//   ExchangeNoDelay/<lines> the same with UseNagle off
//   RawSendPerLine/<lines>  a plain socket, one send() per line, Nagle on: the stalls to avoid
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "net/IdTCPClient.h"
#include "tests/support/ScriptedServer.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kLine(76, 'Q');  // a base64 body line

std::vector<scripted::Step> ExchangeScript(benchmark::IterationCount exchanges) {
  std::vector<scripted::Step> steps;
  for (benchmark::IterationCount i = 0; i < exchanges; ++i) {
    steps.push_back(scripted::ReadUntil("\r\n.\r\n"));
    steps.push_back(scripted::Send("250 2.0.0 Ok: queued\r\n"));
  }
  steps.push_back(scripted::StaySilent());
  return steps;
}

// Times each exchange; reports exchanges per second, the worst exchange and how many took 30 ms or more.
template <class Exchange>
void TimeExchanges(benchmark::State& state, Exchange exchange) {
  double worstMs = 0;
  int stalls = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    exchange();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    worstMs = std::max(worstMs, ms);
    if (ms >= 30) ++stalls;
  }
  state.counters["exchanges/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["worst_ms"] = worstMs;
  state.counters["stalls>=30ms"] = stalls;
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(kLine.size() + 2));
}

void RunClient(benchmark::State& state, bool useNagle) {
  ScriptedServer server(ExchangeScript(state.max_iterations), {false, 600000});
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = server.Port();
  client.UseNagle = useNagle;
  client.OpenConnection();
  const auto lines = state.range(0);
  TimeExchanges(state, [&] {
    for (int64_t i = 0; i < lines; ++i) client.WriteLine(kLine);
    client.SendCommand(".", 250);
  });
  client.CloseConnection();
}

void Exchange(benchmark::State& state) { RunClient(state, true); }
void ExchangeNoDelay(benchmark::State& state) { RunClient(state, false); }

void RawSendPerLine(benchmark::State& state) {
  ScriptedServer server(ExchangeScript(state.max_iterations), {false, 600000});
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server.Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const std::string line = kLine + "\r\n";
  const auto lines = state.range(0);
  char reply[256];
  TimeExchanges(state, [&] {
    for (int64_t i = 0; i < lines; ++i) ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    ::send(fd, ".\r\n", 3, MSG_NOSIGNAL);
    ::recv(fd, reply, sizeof reply, 0);  // the reply arrives as one segment
  });
  ::close(fd);
}

}  // namespace

BENCHMARK(Exchange)->Arg(100)->Arg(2500)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ExchangeNoDelay)->Arg(100)->Arg(2500)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSendPerLine)->Arg(100)->Arg(2500)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
