#pragma once
// Windows Sockets error numbers, which every socket failure of the connection is reported by, and
// their descriptions. The POSIX transport maps errno and getaddrinfo codes onto them, so a refused
// connection reads the same everywhere: "Socket Error # 10061", CR LF, "Connection refused.".
#include <string_view>

inline constexpr int Id_WSAEINTR = 10004;
inline constexpr int Id_WSAEBADF = 10009;
inline constexpr int Id_WSAEWOULDBLOCK = 10035;
inline constexpr int Id_WSAEADDRINUSE = 10048;
inline constexpr int Id_WSAECONNRESET = 10054;
inline constexpr int Id_WSAENOBUFS = 10055;
inline constexpr int Id_WSAESHUTDOWN = 10058;
inline constexpr int Id_WSAETIMEDOUT = 10060;
inline constexpr int Id_WSAECONNREFUSED = 10061;
// Name lookup failures (beyond the socket errors' table).
inline constexpr int Id_WSAHOST_NOT_FOUND = 11001;
inline constexpr int Id_WSATRY_AGAIN = 11002;
inline constexpr int Id_WSANO_RECOVERY = 11003;
inline constexpr int Id_WSANO_DATA = 11004;

// The description of a Windows Sockets error number; empty for a number without one.
std::string_view SocketErrorDescription(int winsockError);

// The Windows Sockets number of a POSIX errno value. An errno without a Windows Sockets counterpart
// is returned unchanged (its numbers lie far below 10000, so the two never mix).
int WinsockErrorFromErrno(int error);

// The Windows Sockets number of a getaddrinfo() result code (`systemError` is errno, read when the
// code is EAI_SYSTEM).
int WinsockErrorFromLookup(int lookupError, int systemError);
