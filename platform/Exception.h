#pragma once
// The exception roots: the platform's exception with a message text, and EIdException, the root of
// every failure of the mail and network layers. Platform failures (files, conversions, assignment)
// keep their own classes, as the operator sees their messages unchanged.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

private:
  std::string message_;
};

class EIdException : public Exception {
public:
  using Exception::Exception;
};

// Platform failures, each with its platform message (PlatformMessages.h).
class EStreamError : public Exception {
public:
  using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EConvertError : public Exception {
public:
  using Exception::Exception;
};
