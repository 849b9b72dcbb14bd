#pragma once
// A size the written message cannot exceed, found without writing it: a mail far under a server's
// size limit need not be written twice (once to be measured, once to be sent).
#include <cstdint>

class TIdMessage;

// At least the bytes MessageWriter writes for `message`, its DKIM-Signature field included: every
// text at four times its length (quoted-printable, encoded words and line breaks make at most
// about three), each attached file at its base64 length with line ends, and a fixed allowance for
// boundaries, part headers and the fields the writer adds. A file that cannot be looked at gives
// the largest figure, so that the message is measured.
std::uint64_t MessageSizeBound(const TIdMessage& message);
