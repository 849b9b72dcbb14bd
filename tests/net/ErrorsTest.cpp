/*
 * Pins the error numbers and texts that callers of the network code can rely on. System and lookup
 * errors are first turned into Windows Sockets numbers, an exception built from such a number
 * spells it out in its message, and the exception classes must stay catchable through their bases.
 * No connection is opened here.
 */
#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <string>

#include "net/IdTCPExceptions.h"
#include "net/IdTCPSocketErrors.h"

namespace {

// Two system errors may share one number: EPIPE and ESHUTDOWN both become 10058, so the mapping
// can't be reversed.
TEST(SocketErrors, MapsSystemErrorsToWindowsSocketsNumbers) {
  const struct {
    int posix;
    int winsock;
  } cases[] = {
      {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
      {ECONNRESET, 10054},   {EPIPE, 10058},     {ESHUTDOWN, 10058},    {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049}, {EAGAIN, 10035},   {EINTR, 10004},        {ECONNABORTED, 10053},
      {ENOENT, ENOENT},  // no counterpart: kept as it is
  };
  for (const auto& c : cases) EXPECT_EQ(WinsockErrorFromErrno(c.posix), c.winsock) << c.posix;

  EXPECT_EQ(WinsockErrorFromLookup(EAI_NONAME, 0), 11001);
  EXPECT_EQ(WinsockErrorFromLookup(EAI_AGAIN, 0), 11002);
  EXPECT_EQ(WinsockErrorFromLookup(EAI_FAIL, 0), 11003);
  // For EAI_SYSTEM the lookup code says nothing itself, so the second argument, the errno value,
  // decides: ECONNREFUSED gives 10061.
  EXPECT_EQ(WinsockErrorFromLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
}

// The text is compared whole, including the blank that ends the 10035 message. A number without a
// description, such as 12345, still keeps its CR LF.
TEST(SocketErrors, MessagesCarryTheNumberAndItsDescription) {
  const struct {
    int number;
    const char* message;
  } cases[] = {
      {10061, "Socket Error # 10061\r\nConnection refused."},
      {10058, "Socket Error # 10058\r\nCannot send or receive after socket is closed."},
      {10035, "Socket Error # 10035\r\nOperation would block. "},
      {10066, "Socket Error # 10066\r\nDirectory not empty"},
      {10004, "Socket Error # 10004\r\nInterrupted system call."},
      {12345, "Socket Error # 12345\r\n"},
  };
  for (const auto& c : cases) {
    const EIdSocketError error(c.number);
    EXPECT_STREQ(error.what(), c.message);
    EXPECT_EQ(error.SocketErrorCode(), c.number);
  }
}

TEST(Exceptions, CarryTheirMessagesAndSitInTheTree) {
  const EIdConnClosedGracefully closed;
  const EIdCouldNotBindSocket bind;
  const EIdNoDataToRead noData;
  const EIdStackInitializationFailed startup;
  const EIdStackCanNotLoadWinsock load;
  const EIdInvalidSocket invalid;
  const EIdConnectTimeout timeout("mail:25", "1000 ms");
  EXPECT_STREQ(closed.what(), "Connection Closed Gracefully.");
  EXPECT_STREQ(bind.what(), "Could not bind socket. Address and port are already in use.");
  EXPECT_STREQ(startup.what(), "Winsock Initialization Error.");
  EXPECT_STREQ(load.what(), "wsock32.dll could not be loaded.");
  EXPECT_STREQ(invalid.what(), "Cannot allocate socket.");
  // A cast to a class that isn't a base would yield null, so these lines fail if a handler for the
  // base would no longer catch the exception.
  EXPECT_NE(dynamic_cast<const EIdSilentException*>(&closed), nullptr);
  EXPECT_NE(dynamic_cast<const EIdSocketHandleError*>(&bind), nullptr);
  EXPECT_NE(dynamic_cast<const EIdTCPConnectionError*>(&noData), nullptr);
  EXPECT_NE(dynamic_cast<const EIdStackError*>(&startup), nullptr);
  EXPECT_NE(dynamic_cast<const EIdSocketError*>(&timeout), nullptr);
  // Checks two links: the static_cast compiles only if the class derives from EIdException, and
  // the dynamic_cast then finds Exception above it.
  EXPECT_NE(dynamic_cast<const Exception*>(static_cast<const EIdException*>(&load)), nullptr);
}

}  // namespace
