// Replies of many lines against the reply bounds (MaxReplyLines, MaxReplyBytes). A loopback peer
// sends the input's bytes and ends its side; the client reads replies until one raises, or 32 of
// them. The first byte picks the receive size (its low three bits) and the bounds: with bits 8 and
// 16 both set (one input in four, as they are slow) the defaults (1,000 lines, 1 MB) and the rest
// of the input repeated 1 + 8 * (second byte) times up to 24 KB, so that a reply of a few short
// lines passes a thousand, received 64 bytes or more at a time; otherwise small bounds from the
// second and third bytes, and the rest sent once.
//
// A model reads the same bytes as the reply reader is documented to: lines end at LF, are trimmed,
// and empty ones are skipped; a reply is its first line, and when its fourth character is "-" the
// lines up to one shorter than four characters or beginning with the code and a blank. Invariants:
// - a reply within both bounds is read whole: the lines the model reads, in order;
// - a reply that passes a bound raises EIdReplyTooLong once the line that passes it is read, and
//   the connection is closed;
// - bytes that end inside a reply end the reading with the connection closed by the peer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "LoopbackPeer.h"
#include "net/IdTCPClient.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::size_t kMostRepeatedBytes = 24 << 10;  // a thousand lines of up to 24 bytes
// Replies read per input: a thousand one-line replies would tell no more than a few, and each
// costs an exception when its code is not a number.
constexpr int kMostReplies = 32;

enum class Ending { Whole, TooLong, BytesEnded };

struct ModelReply {
  std::vector<std::string> lines;
  Ending ending = Ending::Whole;
};

// The model's reading of the bytes: one reply at a time, within the bounds.
class ReplyModel {
public:
  ReplyModel(std::string_view bytes, std::size_t maxLines, std::size_t maxBytes)
      : bytes_(bytes), maxLines_(maxLines), maxBytes_(maxBytes) {}

  ModelReply Next() {
    ModelReply reply;
    std::size_t replyBytes = 0;
    const auto add = [&](std::string line) {
      replyBytes += line.size();
      if (reply.lines.size() >= maxLines_ || replyBytes > maxBytes_) return false;
      reply.lines.push_back(std::move(line));
      return true;
    };
    const std::optional<std::string> first = NextLine();
    if (!first) return {{}, Ending::BytesEnded};
    if (!add(*first)) return {{}, Ending::TooLong};
    if (first->size() > 3 && (*first)[3] == '-') {
      const std::string endMarker = first->substr(0, 3) + " ";
      for (;;) {
        std::optional<std::string> line = NextLine();
        if (!line) return {reply.lines, Ending::BytesEnded};
        const bool last = line->size() < 4 || SameText(std::string_view(*line).substr(0, 4), endMarker);
        if (!add(std::move(*line))) return {reply.lines, Ending::TooLong};
        if (last) break;
      }
    }
    return reply;
  }

private:
  // The next non-empty trimmed line that an LF ends.
  std::optional<std::string> NextLine() {
    for (;;) {
      const std::size_t end = bytes_.find('\n');
      if (end == std::string_view::npos) return std::nullopt;
      std::string line = Trim(bytes_.substr(0, end));
      bytes_.remove_prefix(end + 1);
      if (!line.empty()) return line;
    }
  }

  std::string_view bytes_;
  std::size_t maxLines_;
  std::size_t maxBytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const fuzz::PeerListener listener;
  const std::uint8_t mode = data[0];
  const bool defaultBounds = (mode & 0x18) == 0x18;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  std::string sent(rest);
  if (defaultBounds)
    for (int i = 0; i < 8 * data[1] && sent.size() + rest.size() <= kMostRepeatedBytes; ++i) sent += rest;
  if (sent.size() > fuzz::kMostPeerBytes) return 0;

  TIdTCPClient client;
  if (!defaultBounds) {
    client.MaxReplyLines = data[1] % 16;
    client.MaxReplyBytes = data[2];
  }
  client.Host = "127.0.0.1";
  client.Port = listener.Port();
  client.ConnectTimeout = fuzz::kAcceptWaitMs;
  client.ReadTimeout = fuzz::kAcceptWaitMs;  // never reached: the peer's bytes end with its side closed
  client.RecvBufferSize = fuzz::kReceiveSizes[defaultBounds ? 5 + (mode & 7) % 3 : mode & 7];
  client.OpenConnection();
  const int server = listener.Accept();
  FUZZ_CHECK(server >= 0, "the listener accepts the connection");
  fuzz::Peer peer(server);
  peer.Send(sent);
  peer.EndSending();

  ReplyModel model(sent, client.MaxReplyLines, client.MaxReplyBytes);
  for (int replies = 0; replies < kMostReplies; ++replies) {
    const ModelReply expected = model.Next();
    try {
      client.ReadReply({});
    } catch (const EIdReplyTooLong&) {
      FUZZ_CHECK(expected.ending == Ending::TooLong, "only a reply past a bound is too long");
      FUZZ_CHECK(!client.IsConnected(), "a reply too long closes the connection");
      break;
    } catch (const EIdConnClosedGracefully&) {
      FUZZ_CHECK(expected.ending == Ending::BytesEnded, "the reading ends where the bytes end");
      FUZZ_CHECK(!client.IsConnected(), "the connection is closed by the peer");
      break;
    }
    FUZZ_CHECK(expected.ending == Ending::Whole, "a reply read whole is within the bounds");
    FUZZ_CHECK(client.ReplyLines().Count() == expected.lines.size(), "a reply has all of its lines");
    for (std::size_t i = 0; i < expected.lines.size(); ++i)
      FUZZ_CHECK(client.ReplyLines()[i] == expected.lines[i], "a reply's lines are read in order");
  }
  return 0;
}
