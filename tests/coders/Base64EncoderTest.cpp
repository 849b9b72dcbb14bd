/*
 * Checks the base64 coder by feeding bytes through PushInput, EndInput or CodeCycle and comparing
 * the result with fixed texts or with what the separate decoder in rfc2045 gets back. PushInput
 * and EndInput return an item such as "0;YWJj", so the "0;" has to come off before decoding, while
 * CodeCycle appends bare text. The sizes lie around 57 bytes, which make one line of 76
 * characters, and around the 4096-byte buffer limit. Random inputs come from fixed seeds, so a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "coders/IdCoder3To4.h"
#include "coders/Rfc2045Decoder.h"

namespace {

std::string Bytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST(EncodeBase64String, EncodesShortTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"abc", "YWJj"}, {"a", "YQ=="}, {"ab", "YWI="}, {"abcd", "YWJjZA=="}, {"", ""},
      {"user@example.com", "dXNlckBleGFtcGxlLmNvbQ=="},
  };
  for (auto [text, encoded] : cases) EXPECT_EQ(EncodeBase64String(text), encoded) << text;
}

TEST(EncodeBase64String, EncodesInputsThatFillTheBuffer) {
  // 4096 is not a multiple of 3, so a full buffer ends inside a group: 4095 bytes make 1365 groups
  // and one byte is left over.
  for (std::size_t size : {4094u, 4095u, 4096u, 4097u, 4098u, 8191u, 8192u, 12288u, 12289u, 100000u}) {
    const std::string input = Bytes(size, static_cast<unsigned>(size));
    const std::string encoded = EncodeBase64String(input);
    // The division must come before the multiplication, since it rounds up to whole groups: 4096
    // bytes give 4098 / 3 = 1366 groups, or 5464 characters.
    EXPECT_EQ(encoded.size(), (size + 2) / 3 * 4) << size;
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos) << size;
    EXPECT_EQ(rfc2045::DecodeBase64(encoded), input) << size;
  }
}

TEST(Base64Encoder, A57ByteCycleGivesOneLineOf76Characters) {
  TIdBase64Encoder encoder;
  const std::string input = Bytes(57, 1);
  EXPECT_EQ(encoder.PushInput(input), "");
  const std::string item = encoder.EndInput();
  ASSERT_EQ(item.size(), 2u + 76u);
  EXPECT_EQ(item.substr(0, 2), "0;");
  EXPECT_EQ(item.find('='), std::string::npos);
  EXPECT_EQ(rfc2045::DecodeBase64(item.substr(2)), input);

  // The encoder is used again after EndInput without a Restart, so the first cycle must leave
  // nothing behind.
  encoder.AppendLineBreak = true;
  encoder.PushInput(input);
  EXPECT_EQ(encoder.EndInput(), item + "\r\n");
}

TEST(Base64Encoder, AShortLastCycleIsPadded) {
  TIdBase64Encoder encoder;
  encoder.AppendLineBreak = true;
  // 0xFF splits into 111111 and 110000, the values 63 and 48, hence "/w" and two pads. With 0xFE
  // behind it the third value is 111000, or 56, which is "4".
  encoder.PushInput("\xff");
  EXPECT_EQ(encoder.EndInput(), "0;/w==\r\n");
  encoder.PushInput("\xff\xfe");
  EXPECT_EQ(encoder.EndInput(), "0;//4=\r\n");
}

TEST(Base64Encoder, EndingWithNothingFedPutsOutNothing) {
  TIdBase64Encoder encoder;
  encoder.AppendLineBreak = true;
  // With no input there is no item at all, not even a line break, whereas the pass-through coder
  // returns "0;" here.
  EXPECT_EQ(encoder.EndInput(), "");
  EXPECT_TRUE(encoder.Ending());
  EXPECT_EQ(encoder.OutputByteCount(), 0u);
  EXPECT_TRUE(encoder.OutputQueue().Empty());
}

TEST(Base64Encoder, PiecesOfACycleEncodeAsOne) {
  const std::string input = Bytes(57, 2);
  TIdBase64Encoder whole, pieces;
  whole.PushInput(input);
  // 19 bytes are six groups and one byte, so the first two pieces break off inside a group.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pieces.PushInput(input.substr(19 * i, 19)), "");
  EXPECT_EQ(pieces.EndInput(), whole.EndInput());
}

TEST(Base64Encoder, AllByteValuesIn57ByteCyclesDecodeBack) {
  std::string input;
  for (int value = 0; value < 256; ++value) input += static_cast<char>(value);
  TIdBase64Encoder encoder;
  encoder.AppendLineBreak = true;
  encoder.DropNotifications = true;
  std::string encoded;
  for (std::size_t at = 0; at < input.size(); at += 57) encoder.CodeCycle(input.substr(at, 57), encoded);
  EXPECT_EQ(encoded.size(), 4 * (76 + 2) + 40 + 2);  // 256 = 4 * 57 + 28 bytes
  EXPECT_EQ(rfc2045::DecodeBase64(encoded), input);
}

TEST(Base64Encoder, FullBuffersKeepTheirUnfinishedGroupForTheNextOne) {
  const std::string input = Bytes(20000, 3);
  TIdBase64Encoder encoder;
  std::string encoded;
  std::size_t at = 0;
  // The pieces add up to 20000; the first two together pass the buffer limit by a single byte.
  for (std::size_t piece : {1000u, 3097u, 1u, 4095u, 5000u, 6807u}) {
    encoded += ItemText(encoder.PushInput(input.substr(at, piece)));
    EXPECT_LT(encoder.BufferFill(), encoder.BufferLimit());
    at += piece;
  }
  ASSERT_EQ(at, input.size());
  encoded += ItemText(encoder.EndInput());
  EXPECT_EQ(rfc2045::DecodeBase64(encoded), input);
  // Bytes coded from full buffers count here, while the pass-through coder counts those of the end
  // step.
  EXPECT_EQ(encoder.CodedByteCount(), input.size());
  EXPECT_EQ(encoder.BufferFill(), 0u);
}

TEST(Base64Encoder, SmallBufferLimitsStillGiveACorrectStream) {
  const std::string input = Bytes(100, 4);
  for (std::uint32_t limit : {0u, 1u, 3u, 4u, 5u, 64u}) {
    TIdBase64Encoder encoder;
    encoder.ResizeBuffer(limit);
    std::string encoded;
    encoder.CodeCycle(input, encoded);
    EXPECT_EQ(rfc2045::DecodeBase64(encoded), input) << limit;
  }
}

TEST(Base64Encoder, IsAnAlphabetCoderThatWantsAFileName) {
  TIdBase64Encoder encoder;
  EXPECT_EQ(encoder.Alphabet(), Base64Alphabet);
  EXPECT_EQ(encoder.AlphabetLength(), 64u);
  EXPECT_TRUE(encoder.WantsFileName());
  EXPECT_EQ(encoder.BufferLimit(), 4096u);
}

TEST(Base64Encoder, LookupTableIndexFindsTheValueOfACharacter) {
  TIdBase64Encoder encoder;
  EXPECT_EQ(encoder.LookupTableIndex('A'), 0);
  EXPECT_EQ(encoder.LookupTableIndex('a'), 26);
  EXPECT_EQ(encoder.LookupTableIndex('/'), 63);
  try {
    // The pad character is not one of the 64 alphabet characters, so looking it up throws.
    encoder.LookupTableIndex('=');
    FAIL() << "no exception";
  } catch (const EIdTableNotFound& e) {
    EXPECT_STREQ(e.what(), "Coding table entry not found.");
  }
}

}  // namespace
