#pragma once
// Alphabet coders and the base64 encoder: three bytes become four characters of a 64-character
// alphabet, "=" pads the last group. The encoder never breaks lines; the caller sets the line length
// by how much it feeds per cycle (57 bytes give the 76 characters of a MIME line).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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
  virtual void AssignAlphabet(std::string_view alphabet) { alphabet_ = alphabet; }
  // The value that `c` stands for; EIdTableNotFound when the alphabet lacks it.
  int LookupTableIndex(char c) const;

protected:
  // The alphabet is sized to `alphabetLength` characters, undefined until a descendant assigns it.
  explicit TIdASCIICoder(std::size_t alphabetLength);

  std::string alphabet_;

private:
  std::size_t alphabetLength_;
};

// The two alphabet characters of every 12-bit value, so that a group of three bytes takes two
// look-ups instead of four.
struct TId3To4PairTable {
  std::array<std::array<char, 2>, 4096> Pairs{};

  constexpr TId3To4PairTable() = default;
  // An alphabet shorter than 64 characters leaves the values it lacks as NUL characters.
  constexpr explicit TId3To4PairTable(std::string_view alphabet) {
    for (std::size_t value = 0; value < Pairs.size(); ++value) {
      Pairs[value][0] = (value >> 6) < alphabet.size() ? alphabet[value >> 6] : '\0';
      Pairs[value][1] = (value & 63) < alphabet.size() ? alphabet[value & 63] : '\0';
    }
  }
};

// Three bytes to four alphabet characters.
class TId3To4Coder : public TIdASCIICoder {
public:
  // Writes the four characters for the bytes b1, b2, b3 to out[0..3].
  void EncodeGroup(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, char* out) const {
    EncodeGroupBits(*pairs_, (std::uint32_t{b1} << 16) | (std::uint32_t{b2} << 8) | b3, out);
  }
  void AssignAlphabet(std::string_view alphabet) override;

protected:
  TId3To4Coder() : TIdASCIICoder(64) {}

  // Writes the groups of all whole triples in the buffer from `out` on and returns the end of what
  // it wrote. The one or two bytes of an unfinished group move to the start of the buffer and stay
  // there (bufferFill_), so that a full buffer, whatever its limit, continues the stream exactly.
  char* EncodeWholeGroups(char* out);
  // Writes the groups of everything buffered, the last one completed with zero bytes, from `out`
  // on: 4 * ceil(n / 3) characters for n buffered bytes. Leaves the buffer empty; returns the end.
  char* EncodeFinalGroups(char* out);

private:
  // The four characters of the 24 bits of a group.
  static void EncodeGroupBits(const TId3To4PairTable& table, std::uint32_t bits, char* out) {
    std::memcpy(out, table.Pairs[(bits >> 12) & 4095].data(), 2);
    std::memcpy(out + 2, table.Pairs[bits & 4095].data(), 2);
  }

  // The table of the alphabet: a shared constant for the base64 alphabet, else owned. Until an
  // alphabet is assigned, the all-NUL table of the undefined alphabet.
  const TId3To4PairTable* pairs_ = &UnassignedPairs;
  std::unique_ptr<TId3To4PairTable> ownPairs_;
  static constexpr TId3To4PairTable UnassignedPairs{};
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
  char* CodedRoom();
  std::string coded_;  // room for each piece of coded text, reused
};

// The base64 form of a whole byte string, in one run without line breaks; empty for empty input.
std::string EncodeBase64String(std::string_view text);
