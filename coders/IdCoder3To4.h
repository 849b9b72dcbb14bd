#pragma once
// Alphabet coders and the base64 encoder: three bytes become four characters of a 64-character
// alphabet, "=" pads the last group. The encoder never breaks lines; the caller sets the line length
// by how much it feeds per cycle (57 bytes give the 76 characters of a MIME line).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "coders/IdCoder.h"
#include "platform/Exception.h"

inline constexpr std::string_view Base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline constexpr std::string_view SCodingTableEntryNotFound = "Coding table entry not found.";

class EIdTableNotFound : public EIdException {
public:
  using EIdException::EIdException;
};

// A coder with an alphabet: the character at index i stands for the value i.
class TIdASCIICoder : public TIdCoder {
public:
  const std::string& Alphabet() const { return alphabet_; }
  std::size_t AlphabetLength() const { return alphabetLength_; }
  void AssignAlphabet(std::string_view alphabet) { alphabet_ = alphabet; }
  // The value that `c` stands for; EIdTableNotFound when the alphabet lacks it.
  int LookupTableIndex(char c) const;

protected:
  // The alphabet is sized to `alphabetLength` characters, undefined until a descendant assigns it.
  explicit TIdASCIICoder(std::size_t alphabetLength);

  std::string alphabet_;

private:
  std::size_t alphabetLength_;
};

// Three bytes to four alphabet characters.
class TId3To4Coder : public TIdASCIICoder {
public:
  // Writes the four characters for the bytes b1, b2, b3 to out[0..3].
  void EncodeGroup(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, char* out) const {
    EncodeGroup(alphabet_.data(), b1, b2, b3, out);
  }

protected:
  TId3To4Coder() : TIdASCIICoder(64) {}

  // Appends the groups of all whole triples in the buffer to `coded`. The one or two bytes of an
  // unfinished group move to the start of the buffer and stay there (bufferFill_), so that a full
  // buffer, whatever its limit, continues the stream exactly.
  void EncodeWholeGroups(std::string& coded);
  // Appends the groups of everything buffered, the last one completed with zero bytes, to `coded`:
  // 4 * ceil(n / 3) characters for n buffered bytes. Leaves the buffer empty.
  void EncodeFinalGroups(std::string& coded);

private:
  // With the alphabet in a local pointer, so that a loop need not read it again after each store.
  static void EncodeGroup(const char* alphabet, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, char* out) {
    out[0] = alphabet[b1 >> 2];
    out[1] = alphabet[((b1 << 4) | (b2 >> 4)) & 63];
    out[2] = alphabet[((b2 << 2) | (b3 >> 6)) & 63];
    out[3] = alphabet[b3 & 63];
  }
};

class TIdBase64Encoder : public TId3To4Coder {
public:
  static constexpr std::string_view ClassName = "TIdBase64Encoder";
  TIdBase64Encoder() { AssignAlphabet(Base64Alphabet); }

protected:
  void ProcessBuffer() override;
  // Puts out the base64 text of what is buffered with its "=" padding; nothing when nothing is.
  void ProcessRemainder() override;

private:
  std::string coded_;  // reused for each piece of coded text
};

// The base64 form of a whole byte string, in one run without line breaks; empty for empty input.
std::string EncodeBase64String(std::string_view text);
