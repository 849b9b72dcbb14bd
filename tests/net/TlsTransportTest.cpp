// The line layer over TLS: lines split across records, a block larger than the gather buffer,
// the read time limits, and handshakes that fail for each kind of reason, against a scripted server
// that speaks TLS after its StartTls step.
#include <gtest/gtest.h>

#include <string>

#include "ConnectionTestSupport.h"
#include "net/IdTCPExceptions.h"
#include "net/TlsExceptions.h"
#include "support/TestCertificates.h"

namespace {

using namespace scripted;

Step ServerTls(const std::string& certificate = "good") {
  const auto& certificates = TestCertificates::Get();
  return StartTls(certificates.Certificate(certificate), certificates.Key(certificate));
}

// A client on "localhost" (the name the good certificate holds) with TLS started.
std::unique_ptr<TIdTCPClient> TlsClient(const ScriptedServer& server) {
  auto client = ClientFor(server);
  client->Host = "localhost";
  client->OpenConnection();
  const TlsHandshakeResult result = client->StartTls(TlsVerify::Require, TestCertificates::Get().CaFile());
  EXPECT_TRUE(result.verified);
  EXPECT_TRUE(client->Encrypted());
  return client;
}

TEST(TlsTransport, ReadsLinesThatArriveOneRecordPerByte) {
  ScriptedServer server({ServerTls(), SendSlowly("250-first\r\n250 second\r\n", 1), Send("hello\r\n"), StaySilent()});
  auto client = TlsClient(server);
  EXPECT_EQ(client->ReadReply({250}), 250);
  EXPECT_EQ(client->ReplyLines().Lines(), (std::vector<std::string>{"250-first", "250 second"}));
  EXPECT_EQ(client->ReadLine(), "hello");
  client->DropConnection();
}

TEST(TlsTransport, ABlockLargerThanTheGatherBufferArrivesWholeAndInOrder) {
  std::string block;
  for (int i = 0; block.size() < 300000; ++i) block += "line " + std::to_string(i) + " of the block\r\n";
  ScriptedServer server({ServerTls(), ReadUntil("\r\n.\r\n"), Send("250 got it\r\n"), StaySilent()});
  auto client = TlsClient(server);
  client->WriteLine("small first");
  client->WriteBytes(block);
  client->WriteLine(".");
  EXPECT_EQ(client->ReadReply({250}), 250);
  client->DropConnection();
  server.Finish();
  EXPECT_EQ(server.Received(), "small first\r\n" + block + ".\r\n");
}

TEST(TlsTransport, TheReadTimeLimitsHoldOverTls) {
  ScriptedServer server({ServerTls(), Send("250 partial"), StaySilent()});
  auto client = TlsClient(server);
  EXPECT_EQ(client->ReadLine({}, 100), "");
  EXPECT_TRUE(client->ReadLineTimedOut());
  client->ReadTimeout = 200;
  try {
    client->ReadLine();
    FAIL() << "read a line";
  } catch (const EIdReadTimeout& timeout) {
    EXPECT_EQ(timeout.SocketErrorCode(), 10060);
  }
  EXPECT_FALSE(client->IsConnected());
}

TEST(TlsTransport, ThePeerClosingEndsTheStreamAsWithoutTls) {
  ScriptedServer server({ServerTls(), Send("221 bye\r\n"), Close()});
  auto client = TlsClient(server);
  EXPECT_EQ(client->ReadLine(), "221 bye");
  EXPECT_THROW(client->ReadLine(), EIdConnClosedGracefully);
}

// Each way a handshake fails, with the kind that lets a caller give the right advice.
struct HandshakeCase {
  const char* name;
  std::vector<Step> server;
  std::string caFile;  // "ca": the test CA
  TlsFailure failure;
  std::string message;  // after "TLS handshake with localhost:PORT failed: "; empty: the message is not checked
};

void PrintTo(const HandshakeCase& c, std::ostream* out) { *out << c.name; }

class FailedHandshake : public testing::TestWithParam<HandshakeCase> {};

TEST_P(FailedHandshake, SaysWhyAndDropsTheConnection) {
  const HandshakeCase& c = GetParam();
  ScriptedServer server(c.server);
  auto client = ClientFor(server);
  client->Host = "localhost";
  client->ReadTimeout = 2000;
  client->OpenConnection();
  const std::string caFile = c.caFile == "ca" ? TestCertificates::Get().CaFile() : c.caFile;
  try {
    client->StartTls(TlsVerify::Require, caFile);
    FAIL() << "the handshake succeeded";
  } catch (const EIdTlsError& failure) {
    EXPECT_EQ(failure.Failure(), c.failure) << failure.Message();
    if (!c.message.empty()) {
      EXPECT_EQ(failure.Message(), "TLS handshake with localhost:" + std::to_string(server.Port()) + " failed: " + c.message);
    }
  }
  EXPECT_FALSE(client->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailedHandshake,
    testing::Values(
        HandshakeCase{"greeting_first", {Send("220 mail.example.net ESMTP ready\r\n"), StaySilent()}, "ca",
                      TlsFailure::NotTls, "wrong version number"},
        // Closed before or after the ClientHello came: a FIN or, with it unread, a reset.
        HandshakeCase{"closed", {Close()}, "ca", TlsFailure::Closed, ""},
        HandshakeCase{"reset", {Pause(100), Reset()}, "ca", TlsFailure::Closed, "Connection reset by peer."},
        HandshakeCase{"unknown_ca", {ServerTls("unknownca")}, "ca", TlsFailure::Certificate,
                      "certificate for localhost is not trusted: unable to get local issuer certificate"},
        HandshakeCase{"system_store", {ServerTls()}, "", TlsFailure::Certificate,
                      "certificate for localhost is not trusted: unable to get local issuer certificate"},
        HandshakeCase{"unreadable_ca_file", {StaySilent()}, "/nonexistent/ca.pem", TlsFailure::Setup, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
