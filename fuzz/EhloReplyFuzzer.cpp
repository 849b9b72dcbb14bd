// The EHLO reply, as TIdSMTP opens a conversation: a loopback peer answers the greeting with "220"
// and everything after it with the input's bytes (the EHLO reply, then whatever the client reads
// next, such as the reply to its HELO), then ends its side of the connection. The first byte picks
// the client's receive size; the rest is what the peer sends after the greeting.
//
// Invariants:
// - the connection opens or fails with an exception of the EIdException tree, nothing else;
// - the offered schemes are each non-empty, upper case, without a blank or "=", each once, and
//   pieces of the reply in upper case; after a fallback to HELO none is offered;
// - LOGIN counts as offered exactly when it is among them;
// - the client sends "ehlo", then perhaps "Helo", then "Quit" when closed, and nothing else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "LoopbackPeer.h"
#include "net/IdTCPSocket.h"
#include "platform/TextUtils.h"
#include "smtp/IdSMTP.h"

namespace {

constexpr std::string_view kGreeting = "220 fuzz.example ESMTP\r\n";

void CheckSchemes(const TIdSMTP& smtp, std::string_view reply, bool heloSent) {
  const TStringList& schemes = smtp.OfferedAuthSchemes();
  FUZZ_CHECK(!heloSent || schemes.Empty(), "after a fallback to HELO no scheme is offered");
  const std::string upperReply = UpperCaseAscii(reply);
  std::set<std::string> seen;
  for (const std::string& scheme : schemes) {
    FUZZ_CHECK(!scheme.empty(), "a scheme is not empty");
    FUZZ_CHECK(scheme == UpperCaseAscii(scheme), "a scheme is upper case");
    FUZZ_CHECK(scheme.find_first_of(" =") == std::string::npos, "a scheme holds no blank or \"=\"");
    FUZZ_CHECK(seen.insert(scheme).second, "a scheme is offered once");
    FUZZ_CHECK(fuzz::Contains(upperReply, scheme), "a scheme is a piece of the reply");
  }
  FUZZ_CHECK(smtp.IsAuthSchemeOffered(atLogin) == seen.contains("LOGIN"), "LOGIN is offered when it is listed");
  FUZZ_CHECK(!smtp.IsAuthSchemeOffered(atNone), "no authentication is never an offered scheme");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > fuzz::kMostPeerBytes - kGreeting.size()) return 0;
  static const fuzz::PeerListener listener;
  static const std::string hostName = LocalHostName();
  const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);

  TIdSMTP smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = listener.Port();
  smtp.ConnectTimeout = fuzz::kAcceptWaitMs;
  smtp.ReadTimeout = fuzz::kAcceptWaitMs;  // never reached: the peer's bytes end with its side closed
  smtp.RecvBufferSize = fuzz::kReceiveSizes[data[0] & 7];
  std::optional<fuzz::Peer> peer;
  smtp.OnConnected = [&] {
    const int server = listener.Accept();
    FUZZ_CHECK(server >= 0, "the listener accepts the connection");
    peer.emplace(server);
    peer->Send(kGreeting);
    peer->Send(reply);
    peer->EndSending();
  };

  try {
    smtp.OpenConnection();
  } catch (const EIdException&) {
  }
  FUZZ_CHECK(peer.has_value(), "the client connected");
  const bool open = smtp.IsConnected();
  smtp.CloseConnection();
  FUZZ_CHECK(!smtp.IsConnected(), "the connection is closed");

  const std::string sent = peer->Received();
  const std::string ehlo = "ehlo " + hostName + "\r\n";
  const std::string helo = "Helo " + hostName + "\r\n";
  FUZZ_CHECK(sent.starts_with(ehlo), "the client greets with EHLO");
  std::string_view rest = std::string_view(sent).substr(ehlo.size());
  const bool heloSent = rest.starts_with(helo);
  if (heloSent) rest.remove_prefix(helo.size());
  FUZZ_CHECK(rest.empty() || rest == "Quit\r\n", "the client sends its greetings and Quit, nothing else");
  FUZZ_CHECK(!open || rest == "Quit\r\n", "an open connection is closed with Quit");
  CheckSchemes(smtp, reply, heloSent);
  FUZZ_CHECK(smtp.SizeLimit() == 0 || smtp.ExtensionOffered("SIZE"), "a size limit comes only with SIZE");
  FUZZ_CHECK(!heloSent || smtp.SizeLimit() == 0, "after a fallback to HELO there is no size limit");
  return 0;
}
