#include "coders/IdCoder3To4.h"

#include <algorithm>
#include <bit>
#include <cstring>

TIdASCIICoder::TIdASCIICoder(std::size_t alphabetLength) : alphabetLength_(alphabetLength) {
  if (alphabetLength_ > 0) alphabet_.resize(alphabetLength_);
  wantsFileName_ = true;
}

int TIdASCIICoder::LookupTableIndex(char c) const {
  std::size_t index = alphabet_.find(c);
  if (index == std::string::npos) throw EIdTableNotFound(std::string(SCodingTableEntryNotFound));
  return static_cast<int>(index);
}

namespace {

constexpr TId3To4PairTable Base64Pairs(Base64Alphabet);

// Eight bytes as one big-endian number: the bits of two groups and two bytes more.
std::uint64_t LoadBigEndian64(const char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

}  // namespace

void TId3To4Coder::AssignAlphabet(std::string_view alphabet) {
  TIdASCIICoder::AssignAlphabet(alphabet);
  if (alphabet == Base64Alphabet) {
    pairs_ = &Base64Pairs;
    ownPairs_.reset();
  } else {
    ownPairs_ = std::make_unique<TId3To4PairTable>(alphabet);
    pairs_ = ownPairs_.get();
  }
}

char* TId3To4Coder::EncodeWholeGroups(char* out) {
  const std::size_t groups = bufferFill_ / 3;
  const char* in = inputBuffer_.data();
  const TId3To4PairTable& table = *pairs_;
  std::size_t group = 0;
  // Two groups per eight-byte load, while the load stays inside the buffer's storage.
  for (; group + 2 <= groups && 3 * group + 8 <= inputBuffer_.size(); group += 2, in += 6, out += 8) {
    const std::uint64_t bits = LoadBigEndian64(in);
    EncodeGroupBits(table, static_cast<std::uint32_t>(bits >> 40), out);
    EncodeGroupBits(table, static_cast<std::uint32_t>(bits >> 16), out + 4);
  }
  for (; group < groups; ++group, in += 3, out += 4) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(in);
    EncodeGroupBits(table, (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2], out);
  }

  const std::size_t left = bufferFill_ - 3 * groups;
  std::copy_n(inputBuffer_.data() + 3 * groups, left, inputBuffer_.data());
  bufferFill_ = static_cast<std::uint32_t>(left);
  return out;
}

char* TId3To4Coder::EncodeFinalGroups(char* out) {
  out = EncodeWholeGroups(out);
  if (bufferFill_ > 0) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(inputBuffer_.data());
    EncodeGroup(in[0], bufferFill_ > 1 ? in[1] : 0, 0, out);
    out += 4;
  }
  bufferFill_ = 0;
  return out;
}

// Room for the characters of everything buffered; the storage only grows, so a cycle writes into
// it without clearing it first.
char* TIdBase64Encoder::CodedRoom() {
  const std::size_t needed = (std::size_t{bufferFill_} + 2) / 3 * 4;
  if (coded_.size() < needed) coded_.resize(needed);
  return coded_.data();
}

void TIdBase64Encoder::ProcessBuffer() {
  const std::uint32_t buffered = bufferFill_;
  char* const start = CodedRoom();
  const char* const end = EncodeWholeGroups(start);
  codedByteCount_ += buffered - bufferFill_;
  EmitCodedText(std::string_view(start, end - start));
}

void TIdBase64Encoder::ProcessRemainder() {
  ending_ = true;
  if (bufferFill_ == 0) return;
  codedByteCount_ += bufferFill_;
  const std::uint32_t left = bufferFill_ % 3;
  char* const start = CodedRoom();
  char* const end = EncodeFinalGroups(start);
  if (left == 1) end[-2] = '=';
  if (left != 0) end[-1] = '=';
  EmitCodedText(std::string_view(start, end - start));
}

std::string EncodeBase64String(std::string_view text) {
  TIdBase64Encoder encoder;
  encoder.AppendLineBreak = false;
  encoder.DeliverByEvents = false;
  encoder.Restart();
  // Both results count: an input of 4,096 bytes or more fills the buffer, and the push returns the
  // text of every full buffer.
  std::string encoded;
  encoded.reserve((text.size() + 2) / 3 * 4);
  encoder.CodeCycle(text, encoded);
  return encoded;
}
