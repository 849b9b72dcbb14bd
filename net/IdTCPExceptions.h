#pragma once
// The failures of the connection: the exception tree below EIdException with its messages.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Exception.h"

inline constexpr std::string_view RSConnectionClosedGracefully = "Connection Closed Gracefully.";
inline constexpr std::string_view RSStackError = "Socket Error # %d";  // then CR LF and the description
inline constexpr std::string_view RSAlreadyConnected = "Already connected.";
inline constexpr std::string_view RSCannotAllocateSocket = "Cannot allocate socket.";
inline constexpr std::string_view RSCouldNotBindSocket = "Could not bind socket. Address and port are already in use.";
inline constexpr std::string_view RSStackCanNotLoadWinsock = "%s could not be loaded.";
inline constexpr std::string_view RSWinsockLibrary = "wsock32.dll";
inline constexpr std::string_view RSStackInitializationFailed = "Winsock Initialization Error.";
inline constexpr std::string_view RSNoDataToRead = "No data to read.";
inline constexpr std::string_view RSNotEnoughDataInBuffer = "Not enough data in buffer.";
// The bounded waits: the description after "Socket Error # 10060" and CR LF.
inline constexpr std::string_view RSConnectTimedOut = "Connect to %s timed out after %s.";
inline constexpr std::string_view RSReadTimedOut = "Read timed out: no reply from %s within %s.";
inline constexpr std::string_view RSLineTooLong = "Line from %s is longer than %s bytes.";
inline constexpr std::string_view RSReplyTooLong = "Reply from %s is longer than %s lines or %s bytes.";
inline constexpr std::string_view RSWriteTimedOut = "Write timed out: %s took no data within %s.";

class EIdSilentException : public EIdException {
public:
  using EIdException::EIdException;
};

class EIdConnClosedGracefully : public EIdSilentException {
public:
  EIdConnClosedGracefully() : EIdSilentException(std::string(RSConnectionClosedGracefully)) {}
};

class EIdProtocolReplyError : public EIdException {
public:
  EIdProtocolReplyError(std::int16_t errorCode, std::string message)
      : EIdException(std::move(message)), errorCode_(errorCode) {}
  std::int16_t ErrorCode() const { return errorCode_; }

private:
  std::int16_t errorCode_;
};

class EIdSocketError : public EIdException {
public:
  // "Socket Error # <code>", CR LF and the code's description (nothing for a code without one).
  explicit EIdSocketError(std::int32_t socketErrorCode);
  // The same with a description of the caller's.
  EIdSocketError(std::int32_t socketErrorCode, std::string_view description);
  std::int32_t SocketErrorCode() const { return socketErrorCode_; }

private:
  std::int32_t socketErrorCode_;
};

// A connect that took longer than the connection's ConnectTimeout (error 10060).
class EIdConnectTimeout : public EIdSocketError {
public:
  // `limit` as TimeLimitWording.h words it.
  EIdConnectTimeout(std::string_view peer, std::string_view limit);
};

// A reply read that took longer than the connection's ReadTimeout (error 10060).
class EIdReadTimeout : public EIdSocketError {
public:
  EIdReadTimeout(std::string_view peer, std::string_view limit);
};

// A write that took longer than the connection's WriteTimeout for the peer to take its data (10060).
class EIdWriteTimeout : public EIdSocketError {
public:
  EIdWriteTimeout(std::string_view peer, std::string_view limit);
};

class EIdAlreadyConnected : public EIdException {
public:
  EIdAlreadyConnected() : EIdException(std::string(RSAlreadyConnected)) {}
};

class EIdInvalidSocket : public EIdException {
public:
  EIdInvalidSocket() : EIdException(std::string(RSCannotAllocateSocket)) {}
};

class EIdSocketHandleError : public EIdException {
public:
  using EIdException::EIdException;
};

class EIdCouldNotBindSocket : public EIdSocketHandleError {
public:
  EIdCouldNotBindSocket() : EIdSocketHandleError(std::string(RSCouldNotBindSocket)) {}
};

class EIdStackError : public EIdException {
public:
  using EIdException::EIdException;
};

// Raised by a Windows Sockets start-up; the POSIX transport needs none, so nothing raises these here.
class EIdStackInitializationFailed : public EIdStackError {
public:
  EIdStackInitializationFailed() : EIdStackError(std::string(RSStackInitializationFailed)) {}
};

class EIdStackCanNotLoadWinsock : public EIdException {
public:
  EIdStackCanNotLoadWinsock();
};

class EIdTCPConnectionError : public EIdException {
public:
  using EIdException::EIdException;
};

// A peer that sent more than the connection's MaxLineLength bytes without ending the line.
class EIdLineTooLong : public EIdTCPConnectionError {
public:
  EIdLineTooLong(std::string_view peer, std::size_t maxLength);
};

class EIdReplyTooLong : public EIdTCPConnectionError {
public:
  EIdReplyTooLong(std::string_view peer, std::size_t maxLines, std::size_t maxBytes);
};

class EIdNotEnoughDataInBuffer : public EIdTCPConnectionError {
public:
  EIdNotEnoughDataInBuffer() : EIdTCPConnectionError(std::string(RSNotEnoughDataInBuffer)) {}
};

class EIdNoDataToRead : public EIdTCPConnectionError {
public:
  EIdNoDataToRead() : EIdTCPConnectionError(std::string(RSNoDataToRead)) {}
};
