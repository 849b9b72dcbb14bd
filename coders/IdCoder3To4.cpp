#include "coders/IdCoder3To4.h"

#include <algorithm>

TIdASCIICoder::TIdASCIICoder(std::size_t alphabetLength) : alphabetLength_(alphabetLength) {
  if (alphabetLength_ > 0) alphabet_.resize(alphabetLength_);
  wantsFileName_ = true;
}

int TIdASCIICoder::LookupTableIndex(char c) const {
  std::size_t index = alphabet_.find(c);
  if (index == std::string::npos) throw EIdTableNotFound(std::string(SCodingTableEntryNotFound));
  return static_cast<int>(index);
}

void TId3To4Coder::EncodeWholeGroups(std::string& coded) {
  const std::size_t groups = bufferFill_ / 3;
  const std::size_t start = coded.size();
  coded.resize(start + 4 * groups);
  const auto* in = reinterpret_cast<const std::uint8_t*>(inputBuffer_.data());
  char* out = coded.data() + start;
  const char* alphabet = alphabet_.data();
  for (std::size_t group = 0; group < groups; ++group, in += 3, out += 4) {
    EncodeGroup(alphabet, in[0], in[1], in[2], out);
  }

  const std::size_t left = bufferFill_ - 3 * groups;
  std::copy_n(inputBuffer_.data() + 3 * groups, left, inputBuffer_.data());
  bufferFill_ = static_cast<std::uint32_t>(left);
}

void TId3To4Coder::EncodeFinalGroups(std::string& coded) {
  EncodeWholeGroups(coded);
  if (bufferFill_ > 0) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(inputBuffer_.data());
    const std::size_t start = coded.size();
    coded.resize(start + 4);
    EncodeGroup(in[0], bufferFill_ > 1 ? in[1] : 0, 0, coded.data() + start);
  }
  bufferFill_ = 0;
}

void TIdBase64Encoder::ProcessBuffer() {
  const std::uint32_t buffered = bufferFill_;
  coded_.clear();
  EncodeWholeGroups(coded_);
  codedByteCount_ += buffered - bufferFill_;
  EmitCodedText(coded_);
}

void TIdBase64Encoder::ProcessRemainder() {
  ending_ = true;
  if (bufferFill_ == 0) return;
  codedByteCount_ += bufferFill_;
  const std::uint32_t left = bufferFill_ % 3;
  coded_.clear();
  EncodeFinalGroups(coded_);
  if (left == 1) coded_.replace(coded_.size() - 2, 2, "==");
  if (left == 2) coded_.back() = '=';
  EmitCodedText(coded_);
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
