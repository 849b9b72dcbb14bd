/*
 * Turns a byte socket into lines and coded replies. Writes go through WriteParts to the socket,
 * which may hold them until a read has to wait, so a command and its reply need no explicit flush.
 * Reads take what receiveBuffer_ holds and call ReceiveChunk for more, sharing one ReadBound
 * across the whole read. closedByPeer_ and the socket handle together decide whether the
 * connection still lives, and CheckPeerClosed turns them into a close and, where asked, an
 * exception. DropConnection keeps the received bytes; ResetForOpen discards them before the next
 * connection.
 */
#include "net/IdTCPConnection.h"

#include <algorithm>

#include "platform/IntConversion.h"
#include "platform/TextUtils.h"
#include "net/IdTCPSocketErrors.h"
#include "net/TlsExceptions.h"

namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kLF = "\n";

}  // namespace

// Writing

void TIdTCPConnection::WriteParts(std::string_view head, std::string_view tail) {
  // Writing nothing succeeds even on a closed connection; an empty line does not stop here, as its
  // tail is CR LF.
  if (head.empty() && tail.empty()) return;
  // Unread data does not excuse a write: with true as the second argument a closed connection
  // raises even if receiveBuffer_ still holds bytes.
  CheckPeerClosed(true, true);
  while (!head.empty() || !tail.empty()) {
    const TIdTransferResult sent = binding_.Send(head, tail);
    closedByPeer_ = sent.error == 0 && sent.count == 0;
    CheckPeerClosed(true, false);
    if (sent.error != 0) RaiseSendError(sent.error);
    // A send may stop anywhere. With a head of 4 bytes, a tail of 2 and 5 sent, the head is used
    // up and 1 byte of the tail is left.
    const std::size_t fromHead = std::min(sent.count, head.size());
    head.remove_prefix(fromHead);
    tail.remove_prefix(sent.count - fromHead);
  }
}

void TIdTCPConnection::RaiseSendError(int error) {
  if (error == Id_WSAEWOULDBLOCK) {  // the socket's send time limit ran out
    // Read before the drop, which resets the peer: afterwards the text would be just ":0". The
    // other limit errors below keep the same order.
    const std::string peer = PeerText();
    DropConnection();
    throw EIdWriteTimeout(peer, WordTimeLimit(TimeLimitText, WriteTimeout));
  }
  // Other errors leave the socket open for the caller to close.
  if (error == Id_WSAESHUTDOWN) DropConnection();
  throw EIdSocketError(error);
}

void TIdTCPConnection::WriteText(std::string_view text) { WriteParts(text, {}); }

void TIdTCPConnection::WriteLine(std::string_view text) { WriteParts(text, kCRLF); }

void TIdTCPConnection::WriteFromStream(TStream& stream) {
  // The stream is sent from its start, wherever its position was. With the default chunk size,
  // 70000 bytes go as 32768, 32768 and 4464.
  stream.Seek(0);
  std::int64_t remaining = stream.Size();
  // At least one byte, so a SendBufferSize of zero or less still makes progress.
  std::vector<char> staging(static_cast<std::size_t>(std::max<std::int32_t>(SendBufferSize, 1)));
  while (remaining > 0) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(remaining, staging.size()));
    const std::size_t got = stream.Read(staging.data(), wanted);
    // The stream ended before the size it gave; without this the loop would not end. What was read
    // before has already been written.
    if (got == 0) throw EIdNoDataToRead();
    WriteBytes(std::string_view(staging.data(), got));
    remaining -= static_cast<std::int64_t>(got);
  }
}

// Receiving

void TIdTCPConnection::CheckPeerClosed(bool raise, bool ignoreBufferedData) {
  if (!closedByPeer_ && binding_.HandleAllocated()) return;
  if (binding_.HandleAllocated()) DropConnection();
  // Bytes that arrived before the close can still be read, so a reader gets the exception once the
  // buffer is empty.
  if (raise && (ignoreBufferedData || receiveBuffer_.Empty())) throw EIdConnClosedGracefully();
}

TIdTCPConnection::ReadBound TIdTCPConnection::BoundFor(std::optional<int> timeLimitMs) const {
  // A limit of 0 counts as the read's own: it takes what is there and does not wait.
  if (timeLimitMs && *timeLimitMs >= 0) return {*timeLimitMs, true, std::nullopt};
  return {ReadTimeout > 0 ? ReadTimeout : -1, false, std::nullopt};
}

std::size_t TIdTCPConnection::ReadChunk(bool raise, std::optional<int> timeLimitMs) {
  ReadBound bound = BoundFor(timeLimitMs);
  return ReceiveChunk(raise, bound);
}

// Does one receive and returns 0 if the read's own limit passed or the connection is closed. Other
// failures raise, whatever `raise` says.
std::size_t TIdTCPConnection::ReceiveChunk(bool raise, ReadBound& bound) {
  CheckPeerClosed(raise, false);
  if (!binding_.HandleAllocated()) return 0;
  if (!WaitForData(bound)) return 0;
  receiveStaging_.resize(static_cast<std::size_t>(std::max(RecvBufferSize, 1)));
  TIdTransferResult received = binding_.Receive(receiveStaging_.data(), receiveStaging_.size());
  // Treated as an end of stream while unread bytes remain, so they are delivered first; with an
  // empty buffer the error itself is raised.
  if (received.error == Id_WSAESHUTDOWN) {
    closedByPeer_ = true;
    DropConnection();
    if (receiveBuffer_.Empty()) throw EIdSocketError(Id_WSAESHUTDOWN);
    received = {};
  } else if (received.error != 0) {
    throw EIdSocketError(received.error);
  }
  // A receive of no bytes without an error is the peer's orderly close. The check below then
  // closes our side at once.
  closedByPeer_ = received.count == 0;
  receiveBuffer_.Append(receiveStaging_.data(), received.count);
  CheckPeerClosed(raise, false);
  return received.count;
}

void TIdTCPConnection::FlushWriteBuffer() {
  if (const int error = binding_.Push()) RaiseSendError(error);
}

bool TIdTCPConnection::WaitForData(ReadBound& bound) {
  FlushWriteBuffer();  // nothing written is held while we wait
  // Set once per read: if the first chunk of a 600000 ms read takes 400000 ms, 200000 ms are left
  // for the rest.
  if (!bound.deadline) bound.deadline = Deadline::After(bound.limitMs);
  if (binding_.WaitReadable(*bound.deadline)) return true;
  if (bound.ownLimit) return false;
  // Our own bound on a read that has none: a peer that has not answered by now is given up.
  const std::string peer = PeerText();
  DropConnection();
  throw EIdReadTimeout(peer, WordTimeLimit(TimeLimitText, ReadTimeout));
}

std::string TIdTCPConnection::ReadLine(std::string_view terminator, std::optional<int> timeLimitMs) {
  ReadBound bound = BoundFor(timeLimitMs);
  return LineWithin(terminator, bound);
}

// Searches the buffer first, so a line that has already arrived needs no receive and is returned
// even after a close.
std::string TIdTCPConnection::LineWithin(std::string_view terminator, ReadBound& bound) {
  const bool byDefault = terminator.empty();
  if (byDefault) terminator = kLF;
  readLineTimedOut_ = false;
  std::size_t end = receiveBuffer_.Find(terminator);
  while (end == std::string_view::npos) {
    // An unfinished line cannot be completed after a close, so it raises here although bytes are
    // buffered.
    CheckPeerClosed(true, true);
    // Only the bytes still to come, and a terminator straddling them, need a new search.
    const std::size_t searched = receiveBuffer_.Size() - std::min(receiveBuffer_.Size(), terminator.size() - 1);
    // The partial bytes stay in the buffer, and a later call goes on with them.
    if (ReceiveChunk(true, bound) == 0) {
      readLineTimedOut_ = true;
      return {};
    }
    end = receiveBuffer_.Find(terminator, searched);
    // Tested after a receive that brought no terminator, so a line that ends within the latest
    // chunk is returned even if it is longer.
    if (end == std::string_view::npos && receiveBuffer_.Size() > MaxLineLength) {
      const std::string peer = PeerText();
      DropConnection();
      throw EIdLineTooLong(peer, MaxLineLength);
    }
  }
  std::string line(receiveBuffer_.View().substr(0, end));
  receiveBuffer_.Remove(end + terminator.size());
  // For "250 OK" CR LF the LF is at 7: 8 bytes are removed, and the 7 taken lose their CR.
  if (byDefault && !line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string TIdTCPConnection::ReadNonEmptyLine() {
  ReadBound bound = BoundFor(std::nullopt);
  return NonEmptyLineWithin(bound);
}

std::string TIdTCPConnection::NonEmptyLineWithin(ReadBound& bound) {
  for (;;) {
    std::string line = Trim(LineWithin({}, bound));
    // A close behind an unfinished line also gives an empty string; the next round then raises
    // EIdConnClosedGracefully.
    if (!line.empty()) return line;
  }
}

// Replies

std::int16_t TIdTCPConnection::ReadReply(const TIdReplyCodes& accepted) {
  replyLines_.Clear();
  std::size_t replyBytes = 0;
  ReadBound bound = BoundFor(std::nullopt);  // one deadline for every line of the reply
  const std::string first = NonEmptyLineWithin(bound);
  AddReplyLine(first, replyBytes);
  // A '-' after the code announces more lines. For "250-a", "250-b", "250 c" the marker is "250 ",
  // so the third line ends the reply.
  if (first.size() > 3 && first[3] == '-') {
    const std::string endMarker = first.substr(0, 3) + " ";
    for (;;) {
      std::string line = NonEmptyLineWithin(bound);
      // A line under four characters, such as a bare "250", ends the reply too. A longer line with
      // another code does not.
      const bool last = line.size() < 4 || SameText(std::string_view(line).substr(0, 4), endMarker);
      AddReplyLine(std::move(line), replyBytes);
      if (last) break;
    }
  }
  // Stored before the check, because RaiseReplyError reports replyCode_ and not the code passed to
  // CheckReplyCode.
  replyCode_ = ReplyCodeOf(LastReplyLine());
  return CheckReplyCode(replyCode_, accepted);
}

void TIdTCPConnection::AddReplyLine(std::string line, std::size_t& replyBytes) {
  replyBytes += line.size();
  // Tested before adding: with a limit of 1000 lines the 1001st fails. The bytes are those of the
  // trimmed lines, without line ends or blank lines.
  if (replyLines_.Count() >= MaxReplyLines || replyBytes > MaxReplyBytes) {
    const std::string peer = PeerText();
    DropConnection();
    throw EIdReplyTooLong(peer, MaxReplyLines, MaxReplyBytes);
  }
  replyLines_.Add(std::move(line));
}

// "+OK" gives 1 and "-ERR" gives 0; otherwise the first three characters are the number, as 250
// from "250 OK". Text that is no number also gives 0.
std::int16_t TIdTCPConnection::ReplyCodeOf(std::string_view line) const {
  if (SameText(line.substr(0, 3), "+OK")) return 1;
  if (SameText(line.substr(0, 4), "-ERR")) return 0;
  try {
    return static_cast<std::int16_t>(StrToInt(line.substr(0, 3)));
  } catch (const EConvertError&) {
    return 0;
  }
}

std::int16_t TIdTCPConnection::CheckReplyCode(std::int16_t code, const TIdReplyCodes& accepted) {
  // A refused reply raises but leaves the connection open, so the caller can send another command.
  if (!accepted.empty() && std::find(accepted.begin(), accepted.end(), code) == accepted.end()) RaiseReplyError();
  return code;
}

void TIdTCPConnection::RaiseReplyError() { throw EIdProtocolReplyError(replyCode_, LastReplyLine()); }

std::string TIdTCPConnection::LastReplyLine() const {
  return replyLines_.Empty() ? std::string() : replyLines_[replyLines_.Count() - 1];
}

std::int16_t TIdTCPConnection::SendCommand(const std::string& line, const TIdReplyCodes& accepted) {
  // The length is spelled out because a plain "\0" literal would compare as empty. An empty
  // command is sent, as a bare CR LF.
  if (line != std::string_view("\0", 1)) WriteLine(line);  // a lone NUL: only read the reply
  return ReadReply(accepted);
}

std::int16_t TIdTCPConnection::SendCommand(const std::string& line, std::int16_t code) {
  return SendCommand(line, code == -1 ? TIdReplyCodes{} : TIdReplyCodes{code});
}

// Lifecycle

bool TIdTCPConnection::IsConnected() {
  // Does not probe the network: a close by the peer shows here after a read or write has met it.
  CheckPeerClosed(false, false);
  return binding_.HandleAllocated();
}

void TIdTCPConnection::CloseConnection() { DropConnection(); }

void TIdTCPConnection::DropConnection() {
  // Makes repeated calls harmless, which the error paths rely on.
  if (!binding_.HandleAllocated()) return;
  binding_.ShutdownSend();
  binding_.Close();
  binding_.Reset();
  // Set for a close from our side as well, so later reads and writes report a closed connection
  // until ResetForOpen.
  closedByPeer_ = true;
}

TlsHandshakeResult TIdTCPConnection::StartTls(const TlsClientOptions& options) {
  try {
    // Early bytes can sit in two places: already received into our buffer, or still waiting in the
    // socket. Both are checked before the handshake starts.
    if (options.start == TlsStart::Upgrade && (!receiveBuffer_.Empty() || binding_.HasUnreadBytes()))
      throw EIdTlsError(TlsFailure::Injection, options.host + ":" + std::to_string(options.port) +
                                                   " sent data in the clear before the TLS handshake"
                                                   " (plaintext injection); nothing of it is read");
    return binding_.StartTls(options);
  } catch (...) {
    DropConnection();
    throw;
  }
}

void TIdTCPConnection::ResetForOpen() {
  receiveBuffer_.Clear();
  closedByPeer_ = false;
  binding_.Reset();
}

std::string TIdTCPConnection::PeerText() const {
  return binding_.PeerIP() + ":" + std::to_string(binding_.PeerPort());
}
