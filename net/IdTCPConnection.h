#pragma once
// The connection's line layer: writes text, lines and streams to the open TCP connection, reads
// lines and multi-line numeric replies, checks a reply's code against the accepted ones, and turns
// an unexpected reply, a connection ended by the peer or a socket error into an exception.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LineSink.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "net/Deadline.h"
#include "net/IdTCPExceptions.h"
#include "net/IdTCPReceiveBuffer.h"
#include "net/IdTCPSocket.h"
#include "net/TimeLimitWording.h"
#include "net/TlsOptions.h"

// Accepted reply codes; an empty list accepts every code.
using TIdReplyCodes = std::vector<std::int16_t>;

// It is also a sink that a message can be written to (LineSink).
class TIdTCPConnection : public LineSink {
public:
  TIdTCPConnection() = default;
  ~TIdTCPConnection() override = default;
  TIdTCPConnection(const TIdTCPConnection&) = delete;
  TIdTCPConnection& operator=(const TIdTCPConnection&) = delete;

  // Published settings.
  int RecvBufferSize = 32768;          // the most bytes asked of one receive
  std::int32_t SendBufferSize = 32768;  // chunk size of WriteFromStream
  // How long a whole reply (every line of it), or a read without a time limit of its own, may take
  // from the moment it begins, before the connection is closed and EIdReadTimeout raised; 0 or less
  // waits without limit. A peer that sends a byte now and then does not stretch it. Ten minutes:
  // the longest of the client time-outs of RFC 5321 (the reply to the end of the mail data).
  int ReadTimeout = 600000;
  // How long a whole write may wait for a peer that takes no data, or only a trickle (it has stopped
  // reading), before the connection is closed and EIdWriteTimeout raised; 0 or less waits without
  // limit. Taken when the connection opens.
  int WriteTimeout = 600000;
  // The longest line ReadLine waits for: a peer that sends more without a line end is given up
  // (the connection closed, EIdLineTooLong raised) instead of filling memory. Replies are short.
  std::size_t MaxLineLength = 1 << 20;
  // The most lines, and bytes, of one multi-line reply: a longer one is given up as a line too long
  // is (EIdReplyTooLong). An EHLO reply has a dozen lines.
  std::size_t MaxReplyLines = 1000;
  std::size_t MaxReplyBytes = 1 << 20;
  // How the messages of a time limit that ran out show it; none: in milliseconds.
  TimeLimitWording TimeLimitText;

  // Virtual operations, in slot order.
  virtual void CheckPeerClosed(bool raise, bool ignoreBufferedData);
  virtual std::int16_t CheckReplyCode(std::int16_t code, const TIdReplyCodes& accepted);
  virtual bool IsConnected();
  virtual void CloseConnection();
  virtual void DropConnection();
  virtual std::int16_t ReadReply(const TIdReplyCodes& accepted);
  [[noreturn]] virtual void RaiseReplyError();
  // Receives once into ReceiveBuffer, waiting at most `timeLimitMs` (none or negative: up to
  // ReadTimeout); returns the count received, 0 when nothing came in time or the connection is closed.
  virtual std::size_t ReadChunk(bool raise, std::optional<int> timeLimitMs);
  // One line up to `terminator` (empty: LF, and then a CR before it is dropped too). Without a
  // line in `timeLimitMs` it returns "" with ReadLineTimedOut set; without a limit of its own the
  // line is bounded by ReadTimeout.
  virtual std::string ReadLine(std::string_view terminator = {}, std::optional<int> timeLimitMs = std::nullopt);
  virtual std::int16_t SendCommand(const std::string& line, const TIdReplyCodes& accepted);
  void WriteText(std::string_view text) override;
  void WriteLine(std::string_view text) override;
  virtual void WriteFromStream(TStream& stream);

  // The next line that is not blank; the blank lines before it count against the same ReadTimeout.
  std::string ReadNonEmptyLine();
  // The one-code form: -1 accepts any reply.
  std::int16_t SendCommand(const std::string& line, std::int16_t code);
  void WriteBytes(std::string_view bytes) { WriteParts(bytes, {}); }
  // Hands what has been written so far to the peer now, before a stretch of local work.
  void FlushWriteBuffer();
  void Flush() override { FlushWriteBuffer(); }

  // Whether the connection runs over TLS.
  bool Encrypted() const { return binding_.TlsActive(); }
  // Overwrites what the write buffer held, after a secret was written and flushed.
  void WipeWriteBuffer() { binding_.WipeGathered(); }

  std::string LastReplyLine() const;
  std::int16_t ReplyCode() const { return replyCode_; }
  const TStringList& ReplyLines() const { return replyLines_; }
  bool ReadLineTimedOut() const { return readLineTimedOut_; }
  const TIdTCPSocket& Binding() const { return binding_; }

protected:
  TIdTCPSocket& Socket() { return binding_; }
  // Ready for a new connection: ReceiveBuffer emptied, ClosedByPeer cleared, the peer forgotten.
  void ResetForOpen();
  // Starts TLS on the open connection. For an upgrade, bytes the peer sent before it that no read
  // has taken would be read as if they came over TLS, so they fail it (EIdTlsError, Injection);
  // on a fresh connection they are simply not TLS. Any failure drops the connection first:
  // nothing more goes out in the clear after a handshake was begun.
  TlsHandshakeResult StartTls(const TlsClientOptions& options);

private:
  // Sends `head` and then `tail` (a line and its CR LF in one send), until every byte is taken.
  void WriteParts(std::string_view head, std::string_view tail);
  // How long one read (a chunk, a line, a whole reply) may wait for data. Its deadline is set at
  // the read's first wait, once what was written has been handed on (that is the write's to bound),
  // and every later wait of the read gets only what is left of it. When it passes, a read with a
  // time limit of its own gives up quietly; one bounded by ReadTimeout closes the connection and
  // raises EIdReadTimeout.
  struct ReadBound {
    int limitMs = -1;  // negative: without limit
    bool ownLimit = false;
    std::optional<Deadline> deadline;
  };
  // `timeLimitMs` when given and not negative, ReadTimeout otherwise.
  ReadBound BoundFor(std::optional<int> timeLimitMs) const;
  std::size_t ReceiveChunk(bool raise, ReadBound& bound);
  std::string LineWithin(std::string_view terminator, ReadBound& bound);
  std::string NonEmptyLineWithin(ReadBound& bound);
  // Hands on what was written, then waits for data: false when a read's own limit ran out first.
  bool WaitForData(ReadBound& bound);
  // A failed send: error 10058 closes the socket first.
  [[noreturn]] void RaiseSendError(int error);
  std::int16_t ReplyCodeOf(std::string_view line) const;
  // Adds a line to the reply being read, within MaxReplyLines and MaxReplyBytes.
  void AddReplyLine(std::string line, std::size_t& replyBytes);
  std::string PeerText() const;

  TIdTCPSocket binding_;
  TIdReceiveBuffer receiveBuffer_;
  std::vector<char> receiveStaging_;
  bool closedByPeer_ = false;
  TStringList replyLines_;
  std::int16_t replyCode_ = 0;
  bool readLineTimedOut_ = false;
};
