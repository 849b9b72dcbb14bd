#pragma once
// The SMTP reply codes the client and the runs above it decide by (RFC 5321 4.2).
#include <cstdint>

inline constexpr std::int16_t ReplyServiceReady = 220;
inline constexpr std::int16_t ReplyOk = 250;
inline constexpr std::int16_t ReplyStartMailInput = 354;
inline constexpr std::int16_t ReplyServiceClosing = 421;  // the server is ending the connection
