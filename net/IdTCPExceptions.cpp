/*
 * Builds the messages of the connection's exceptions. Socket errors pass through
 * SocketErrorMessage, which puts the code on the first line and a description on the second; the
 * time-outs reuse it with their own wording under one shared code. The limits on line and reply
 * length carry no socket code.
 */
#include "net/IdTCPExceptions.h"

#include "platform/PlatformMessages.h"
#include "net/IdTCPSocketErrors.h"

namespace {

std::string SocketErrorMessage(std::int32_t code, std::string_view description) {
  // Keeps the text before "%d" and appends the number: code 10060 gives "Socket Error # 10060", CR
  // LF, then the description.
  std::string message(RSStackError.substr(0, RSStackError.find("%d")));
  message += std::to_string(code);
  message += "\r\n";
  message += description;
  return message;
}

}  // namespace

EIdSocketError::EIdSocketError(std::int32_t socketErrorCode)
    : EIdSocketError(socketErrorCode, SocketErrorDescription(socketErrorCode)) {}

// The code is also stored as a number, so handlers need not parse the message.
EIdSocketError::EIdSocketError(std::int32_t socketErrorCode, std::string_view description)
    : EIdException(SocketErrorMessage(socketErrorCode, description)), socketErrorCode_(socketErrorCode) {}

// `peer` fills the first %s and `limit` the second. A handler for EIdSocketError catches this and
// the two time-outs below.
EIdConnectTimeout::EIdConnectTimeout(std::string_view peer, std::string_view limit)
    : EIdSocketError(Id_WSAETIMEDOUT, Format(RSConnectTimedOut, {peer, limit})) {}

EIdReadTimeout::EIdReadTimeout(std::string_view peer, std::string_view limit)
    : EIdSocketError(Id_WSAETIMEDOUT, Format(RSReadTimedOut, {peer, limit})) {}

EIdWriteTimeout::EIdWriteTimeout(std::string_view peer, std::string_view limit)
    : EIdSocketError(Id_WSAETIMEDOUT, Format(RSWriteTimedOut, {peer, limit})) {}

// Not an EIdSocketError: a handler for socket errors does not catch this or EIdReplyTooLong.
EIdLineTooLong::EIdLineTooLong(std::string_view peer, std::size_t maxLength)
    : EIdTCPConnectionError(Format(RSLineTooLong, {peer, std::to_string(maxLength)})) {}

EIdReplyTooLong::EIdReplyTooLong(std::string_view peer, std::size_t maxLines, std::size_t maxBytes)
    : EIdTCPConnectionError(Format(RSReplyTooLong, {peer, std::to_string(maxLines), std::to_string(maxBytes)})) {}

EIdStackCanNotLoadWinsock::EIdStackCanNotLoadWinsock()
    : EIdException(Format(RSStackCanNotLoadWinsock, {RSWinsockLibrary})) {}
