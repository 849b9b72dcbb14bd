// The reply reader fed arbitrary server bytes. The connection class opens its own socket, so each
// input gets a fresh connection to a loopback listener of this program; the accepted end sends the
// input's bytes and then closes, or (one input in eight) stays silent, so that the reader's own
// bounded wait ends the read. The first byte picks the receive size (down to one byte, so lines and
// replies straddle receives), the reader (ReadReply with any code or with 220/250 accepted,
// ReadLine with the default or a CR LF terminator and a time limit, ReadNonEmptyLine) and the
// peer's ending. The reader runs until it raises.
//
// Invariants:
// - every read returns or raises an exception of the tree (EIdException and its descendants),
//   never anything else; the sanitizers see every byte it touches;
// - what it returns is made of the bytes the server sent: every line is a piece of them, every
//   reply line is non-empty and trimmed, and the code of a reply that returned is an accepted one;
// - each input's waits are bounded (a silent peer ends the read after ReadTimeout).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "LoopbackPeer.h"
#include "net/IdTCPClient.h"
#include "platform/TextUtils.h"

namespace {

enum class Reader { ReplyAnyCode, ReplyAccepting, LineWithLimit, NonEmptyLine };

// One read of the chosen kind; false when it returned without a line (time limit).
bool ReadOnce(TIdTCPClient& client, Reader reader, bool crlf, std::string_view sent) {
  switch (reader) {
    case Reader::ReplyAnyCode:
    case Reader::ReplyAccepting: {
      const TIdReplyCodes accepted = reader == Reader::ReplyAnyCode ? TIdReplyCodes{} : TIdReplyCodes{220, 250};
      const std::int16_t code = client.ReadReply(accepted);
      FUZZ_CHECK(code == client.ReplyCode(), "ReadReply returns the reply's code");
      FUZZ_CHECK(accepted.empty() || std::find(accepted.begin(), accepted.end(), code) != accepted.end(),
                 "a reply that returned has an accepted code");
      FUZZ_CHECK(!client.ReplyLines().Empty(), "a reply has a line");
      for (const std::string& line : client.ReplyLines()) {
        FUZZ_CHECK(!line.empty() && line == Trim(line), "reply lines are non-empty and trimmed");
        FUZZ_CHECK(fuzz::Contains(sent, line), "reply lines are pieces of what the server sent");
      }
      return true;
    }
    case Reader::LineWithLimit: {
      const std::string line = client.ReadLine(crlf ? "\r\n" : "", 0);
      if (client.ReadLineTimedOut()) return false;
      FUZZ_CHECK(fuzz::Contains(sent, line), "a line is a piece of what the server sent");
      return true;
    }
    case Reader::NonEmptyLine: {
      const std::string line = client.ReadNonEmptyLine();
      FUZZ_CHECK(!line.empty() && fuzz::Contains(sent, line), "a non-empty line is a piece of what was sent");
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > fuzz::kMostPeerBytes) return 0;
  static const fuzz::PeerListener listener;
  const std::uint8_t mode = data[0];
  const std::string_view sent(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto reader = static_cast<Reader>((mode >> 3) & 3);
  const bool crlf = (mode & 0x20) != 0;
  const bool silentPeer = (mode >> 5) == 7;

  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = listener.Port();
  client.ConnectTimeout = fuzz::kAcceptWaitMs;
  client.ReadTimeout = 5;
  client.RecvBufferSize = fuzz::kReceiveSizes[mode & 7];
  client.OpenConnection();
  const int server = listener.Accept();
  FUZZ_CHECK(server >= 0, "the listener accepts the connection");
  fuzz::Peer peer(server);
  peer.Send(sent);
  if (!silentPeer) peer.Close();

  // Every read that returns takes at least one byte (its line end), so the reads must end: with a
  // raise, or a line read that its time limit ended.
  bool ended = false;
  for (std::size_t reads = 0; reads <= sent.size() && !ended; ++reads) {
    try {
      ended = !ReadOnce(client, reader, crlf, sent);
    } catch (const EIdException&) {
      ended = true;
    }
  }
  FUZZ_CHECK(ended, "reading ends once the server's bytes are used up");
  client.CloseConnection();
  return 0;
}
