/*
 * Checks the machinery the coders share: the registry that maps a media type, a transfer encoding
 * and a direction to a coder class, and the base TIdCoder, which passes bytes through unchanged.
 * Input gathers in a buffer and is coded when the buffer is full or EndInput is called. Results go
 * to a queue, or to callbacks when DeliverByEvents is set. A queued item reads as a code, a
 * semicolon and a text, where code 0 is coded text and another code is a notification. The
 * registry tests depend on the order of registration.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coders/IdCoder.h"
#include "coders/IdCoder3To4.h"
#include "coders/IdCoderText.h"

namespace {

// The comparable values of one registry entry. The defaulted comparison goes field by field and
// compares views by content, so a class is matched by its name, not by its address. The views own
// nothing, so the texts behind them must outlive the row.
struct RegistryRow {
  std::string_view className;
  std::uint8_t direction;
  std::uint8_t precedence;
  std::string_view mediaType;
  std::string_view transferEncoding;
  bool operator==(const RegistryRow&) const = default;
};

// Needs an entry whose CoderClass is set, since it is dereferenced for the name.
RegistryRow RowOf(const TIdCoderItem& entry) {
  return {entry.CoderClass->ClassName, entry.Direction, entry.Precedence, entry.MediaType, entry.TransferEncoding};
}

const RegistryRow PassThroughEncoder{"TIdCoder", EncoderDirection, 0, "application/octet-stream", ""};
const RegistryRow PassThroughDecoder{"TIdCoder", DecoderDirection, 0, "application/octet-stream", ""};
const RegistryRow QuotedPrintableEncoder{"TIdQuotedPrintableEncoder", EncoderDirection, 8, "", "quoted-printable"};
const RegistryRow Base64Encoder{"TIdBase64Encoder", EncoderDirection, 8, "", "base64"};

TEST(CoderRegistry, HoldsTheBuiltCodersInRegistrationOrder) {
  const std::vector<RegistryRow> expected{
      PassThroughEncoder,
      PassThroughDecoder,
      QuotedPrintableEncoder,
      Base64Encoder,
      {"TIdCoder", DecoderDirection, 0, "", "7bit"},
      {"TIdCoder", DecoderDirection, 0, "", "8bit"},
      {"TIdCoder", DecoderDirection, 0, "", "binary"},
  };
  const TIdCoderCollection& registry = CoderRegistry();
  // Stops the test on a wrong count, because the loop below indexes the registry up to the
  // expected size.
  ASSERT_EQ(registry.Count(), expected.size());
  for (std::size_t row = 0; row < expected.size(); ++row) EXPECT_EQ(RowOf(registry[row]), expected[row]) << row;
}

TEST(CoderRegistry, FindCoderEntryPicksByTransferEncodingThenFallsBackToPassThrough) {
  struct Case {
    std::string_view mediaType, transferEncoding;
    std::uint8_t direction;
    RegistryRow expected;
  };
  // Letter case does not matter, and a matching transfer encoding is enough: image/jpeg with
  // BASE64 finds the row whose media type is empty. The direction has to match as well, which is
  // why some known encodings still end at the pass-through row.
  const Case cases[] = {
      {"text/html", "quoted-printable", EncoderDirection, QuotedPrintableEncoder},
      {"image/jpeg", "BASE64", EncoderDirection, Base64Encoder},
      {"text/plain", "7bit", EncoderDirection, PassThroughEncoder},  // the 7bit row is a decoder
      {"text/plain", "", EncoderDirection, PassThroughEncoder},
      {"", "", EncoderDirection, PassThroughEncoder},
      {"image/jpeg", "x-uu", EncoderDirection, PassThroughEncoder},
      {"", "base64", DecoderDirection, PassThroughDecoder},  // no base64 decoder is built
      {"text/plain", "x-unknown", DecoderDirection, PassThroughDecoder},
      {"", "8BIT", DecoderDirection, {"TIdCoder", DecoderDirection, 0, "", "8bit"}},
      {"APPLICATION/octet-stream", "", DecoderDirection, PassThroughDecoder},
  };
  for (const Case& c : cases) {
    const TIdCoderItem* entry = CoderRegistry().FindCoderEntry(c.mediaType, c.transferEncoding, c.direction);
    // A null result ends the test here, before the next line dereferences it.
    ASSERT_NE(entry, nullptr) << c.mediaType << " / " << c.transferEncoding;
    EXPECT_EQ(RowOf(*entry), c.expected) << c.mediaType << " / " << c.transferEncoding;
  }
}

TEST(CoderRegistry, FindExactEntryNeedsBothTextsToMatch) {
  const TIdCoderCollection& registry = CoderRegistry();
  // Comparing addresses shows that the result points into the registry, not to a copy; index 2 is
  // the quoted-printable row. In the next check the row's empty media type does not act as a
  // wildcard for text/html.
  EXPECT_EQ(registry.FindExactEntry("", "Quoted-Printable", EncoderDirection), &registry[2]);
  EXPECT_EQ(registry.FindExactEntry("text/html", "quoted-printable", EncoderDirection), nullptr);
  EXPECT_EQ(registry.FindExactEntry("", "7bit", EncoderDirection), nullptr);
}

TEST(CoderRegistry, CreatesACoderOfTheEntrysClass) {
  const TIdCoderCollection& registry = CoderRegistry();
  // The direction 0 is that of the encoders. With it "8bit" below finds no row of its own, as that
  // row is a decoder, and falls back to pass-through.
  auto quotedPrintable = registry.FindCoderEntry("text/html", "quoted-printable", 0)->CoderClass->Create();
  auto base64 = registry.FindCoderEntry("image/jpeg", "base64", 0)->CoderClass->Create();
  auto passThrough = registry.FindCoderEntry("text/plain", "8bit", 0)->CoderClass->Create();
  EXPECT_NE(dynamic_cast<TIdQuotedPrintableEncoder*>(quotedPrintable.get()), nullptr);
  EXPECT_NE(dynamic_cast<TIdBase64Encoder*>(base64.get()), nullptr);
  // typeid on a reference to a polymorphic object gives the dynamic type, so this demands exactly
  // TIdCoder, where a dynamic_cast would also accept a derived class.
  const TIdCoder& plain = *passThrough;
  EXPECT_EQ(typeid(plain), typeid(TIdCoder));
}

TEST(PassThroughCoder, StartsWithTheDocumentedSettings) {
  TIdCoder coder;
  // Later tests build on this limit when they push 4096, 4100, 5000 or 10000 bytes.
  EXPECT_EQ(coder.BufferLimit(), 4096u);
  EXPECT_EQ(coder.BufferFill(), 0u);
  EXPECT_FALSE(coder.AppendLineBreak || coder.EndOnEachPush || coder.DeliverByEvents || coder.Ending());
  EXPECT_FALSE(coder.WantsFileName() || coder.WantsKey());
  EXPECT_TRUE(coder.OutputQueue().Empty());
}

TEST(PassThroughCoder, EndInputReturnsWhatWasFedAsOneItem) {
  struct Case {
    std::string_view input;
    bool appendLineBreak;
    std::string expected;
  };
  // The last case carries a semicolon and a zero byte. Its explicit lengths, 5 and 2 + 5 = 7, keep
  // the text from ending at the zero.
  const Case cases[] = {
      {"abc", false, "0;abc"},
      {"abc", true, "0;abc\r\n"},
      {"", false, "0;"},  // an empty piece still becomes an item
      {"", true, "0;\r\n"},
      {std::string_view("a;b\0c", 5), false, std::string("0;a;b\0c", 7)},
  };
  for (const Case& c : cases) {
    TIdCoder coder;
    coder.AppendLineBreak = c.appendLineBreak;
    EXPECT_EQ(coder.PushInput(c.input), "");
    EXPECT_EQ(coder.EndInput(), c.expected);
    EXPECT_TRUE(coder.Ending());
    EXPECT_TRUE(coder.OutputQueue().Empty());
  }
}

TEST(PassThroughCoder, PushingNothingChangesNothing) {
  TIdCoder coder;
  coder.PushInput("abc");
  coder.EndInput();
  // An empty push puts out no item, even after EndInput, and the input count of 3 survives the end
  // of the input.
  EXPECT_EQ(coder.PushInput(""), "");
  EXPECT_EQ(coder.BufferFill(), 0u);
  EXPECT_EQ(coder.InputByteCount(), 3u);
}

TEST(PassThroughCoder, CodesAFullBufferAtOnce) {
  TIdCoder coder;
  const std::string input(4096, 'x');
  EXPECT_EQ(coder.PushInput(input), "0;" + input);
  // The full buffer has already gone out, yet ending the input still yields an item with empty
  // text.
  EXPECT_EQ(coder.EndInput(), "0;");
}

TEST(PassThroughCoder, JoinsTheFullBuffersOfOnePush) {
  TIdCoder coder;
  std::string input;
  for (int i = 0; i < 10000; ++i) input += static_cast<char>('a' + i % 26);
  // 10000 = 2 * 4096 + 1808, so two buffers are coded within this call and returned as one item,
  // and 1808 bytes wait for EndInput.
  EXPECT_EQ(coder.PushInput(input), "0;" + input.substr(0, 8192));
  EXPECT_EQ(coder.BufferFill(), 1808u);
  EXPECT_EQ(coder.EndInput(), "0;" + input.substr(8192));
  EXPECT_EQ(coder.InputByteCount(), 10000u);
  // 8192 + 1808 bytes; the "0;" in front of each item is not counted.
  EXPECT_EQ(coder.OutputByteCount(), 10000u);
  EXPECT_EQ(coder.CodedByteCount(), 1808u);  // only the end-of-input step counts
}

TEST(PassThroughCoder, EndOnEachPushEndsTheInputItself) {
  TIdCoder coder;
  coder.EndOnEachPush = true;
  // The push runs the end step itself, so the item comes back from PushInput, and the next push
  // starts afresh without a Restart.
  EXPECT_EQ(coder.PushInput("abc"), "0;abc");
  EXPECT_EQ(coder.PushInput("de"), "0;de");
}

TEST(PassThroughCoder, DeliversByEventsInsteadOfTheQueue) {
  TIdCoder coder;
  coder.DeliverByEvents = true;
  coder.AppendLineBreak = true;
  std::vector<std::string> pieces;
  coder.OnCodedText = [&](TIdCoder& sender, std::string_view text) {
    EXPECT_EQ(&sender, &coder);
    pieces.emplace_back(text);
  };
  EXPECT_EQ(coder.PushInput(std::string(4100, 'x')), "");
  EXPECT_EQ(coder.EndInput(), "");
  // The line break is added to each coded piece, not once at the end of the input: 4100 bytes
  // arrive as 4096 and 4, each followed by CR LF.
  EXPECT_EQ(pieces, (std::vector<std::string>{std::string(4096, 'x') + "\r\n", "xxxx\r\n"}));
  EXPECT_TRUE(coder.OutputQueue().Empty());
  // The line breaks count as output: 4096 + 2 + 4 + 2 = 4104.
  EXPECT_EQ(coder.OutputByteCount(), 4104u);
}

TEST(PassThroughCoder, CodeCycleAppendsTheTextOfBothResults) {
  TIdCoder coder;
  std::string coded = "kept|";
  // 5000 bytes fill one buffer and leave 904, so the text comes partly from the push and partly
  // from the end step; both parts are appended without their "0;".
  coder.CodeCycle(std::string(5000, 'y'), coded);
  coder.CodeCycle("z", coded);
  EXPECT_EQ(coded, "kept|" + std::string(5000, 'y') + "z");
}

TEST(PassThroughCoder, ResizeBufferChangesWhenTheBufferIsCoded) {
  TIdCoder coder;
  coder.PushInput("abc");
  coder.ResizeBuffer(8);  // discards what is buffered
  EXPECT_EQ(coder.BufferFill(), 0u);
  // Had "abc" survived the resize, the first eight characters would be "abc01234".
  EXPECT_EQ(coder.PushInput("0123456789"), "0;01234567");
  EXPECT_EQ(coder.EndInput(), "0;89");

  coder.ResizeBuffer(0);  // raised to the smallest limit that still makes progress
  EXPECT_EQ(coder.BufferLimit(), TIdCoder::MinimumBufferLimit);
  // Nine characters fill whole buffers at the raised limit, and the tenth waits for EndInput.
  EXPECT_EQ(coder.PushInput("0123456789"), "0;012345678");
  EXPECT_EQ(coder.EndInput(), "0;9");
}

// A coder that puts out notifications, as decoders do.
class NoticeCoder : public TIdCoder {
public:
  // Picks the output path by the code that will head the item: 0 is the code of coded text, so a
  // notification needs another one.
  void Put(int code, std::string_view text) {
    if (code == 0) {
      EmitCodedText(text);
    } else {
      EmitNotification(code, text);
    }
  }
};

TEST(CoderOutput, TakeOutputJoinsCodedTextUpToANotification) {
  NoticeCoder coder;
  coder.Put(0, "ab");
  coder.Put(0, "c;d");
  coder.Put(7, "warning;x");
  coder.Put(0, "e");
  // The two coded items merge into one, and the semicolon inside the text stays as it is. The
  // notification is not merged and takes a call of its own.
  EXPECT_EQ(coder.TakeOutput(), "0;abc;d");
  EXPECT_EQ(coder.TakeOutput(), "7;warning;x");
  EXPECT_EQ(coder.TakeOutput(), "0;e");
  EXPECT_EQ(coder.TakeOutput(), "");
}

TEST(CoderOutput, TakeCodedDataTakesOneItemAndStopsAtNotificationsUnlessDropped) {
  NoticeCoder coder;
  coder.Put(0, "ab");
  coder.Put(0, "cd");
  coder.Put(12, "n1");
  coder.Put(13, "n2");
  coder.Put(0, "ef");
  EXPECT_EQ(coder.TakeCodedData(), "ab");
  EXPECT_EQ(coder.TakeCodedData(), "cd");
  // An empty result can mean a notification at the head as well as an empty queue, so a caller has
  // to look at the queue to tell them apart.
  EXPECT_EQ(coder.TakeCodedData(), "");
  EXPECT_EQ(coder.OutputQueue().Count(), 3u);  // the notification stays at the head
  coder.DropNotifications = true;
  // Both notifications are skipped in this one call to reach the coded text behind them.
  EXPECT_EQ(coder.TakeCodedData(), "ef");
  EXPECT_TRUE(coder.OutputQueue().Empty());
}

TEST(CoderOutput, BothDropFlagsDiscardEverything) {
  NoticeCoder coder;
  coder.Put(0, "ab");
  coder.Put(5, "n");
  coder.DropNotifications = true;
  EXPECT_EQ(coder.TakeOutput(), "0;ab");  // DropNotifications alone changes nothing here
  coder.Put(0, "cd");
  coder.DropCodedData = true;
  // With both flags set, one call empties the queue and returns nothing, so an empty result does
  // not show that nothing was queued.
  EXPECT_EQ(coder.TakeOutput(), "");
  EXPECT_TRUE(coder.OutputQueue().Empty());
  coder.Put(0, "ef");
  EXPECT_EQ(coder.TakeCodedData(), "");
  EXPECT_TRUE(coder.OutputQueue().Empty());
}

TEST(CoderOutput, NotificationsGoToTheirCallbackWhenDeliveredByEvents) {
  NoticeCoder coder;
  coder.DeliverByEvents = true;
  std::string seen;
  coder.OnNotice = [&](TIdCoder&, int code, std::string_view text) { seen = std::to_string(code) + ":" + std::string(text); };
  coder.Put(42, "hello");
  EXPECT_EQ(seen, "42:hello");
  // Text without a callback is not put in the queue instead; it is lost.
  coder.Put(0, "dropped without a callback");
  EXPECT_TRUE(coder.OutputQueue().Empty());
}

TEST(CoderOutput, RestartDiscardsBufferQueueAndEnding) {
  NoticeCoder coder;
  coder.EndInput();
  coder.Put(0, "queued");
  coder.PushInput("abc");
  coder.Put(0, "queued");
  // Here Restart empties the input buffer too, unlike that of the quoted-printable encoder, which
  // leaves the buffered bytes in place.
  coder.Restart();
  EXPECT_EQ(coder.BufferFill(), 0u);
  EXPECT_FALSE(coder.Ending());
  EXPECT_TRUE(coder.OutputQueue().Empty());
  EXPECT_EQ(coder.EndInput(), "0;");
}

TEST(CoderOutput, ItemTextIsEverythingAfterTheFirstSemicolon) {
  EXPECT_EQ(ItemText("0;a;b"), "a;b");
  EXPECT_EQ(ItemText("0;"), "");
  // Accepting an empty string lets a caller pass on the result of a push that put out nothing.
  EXPECT_EQ(ItemText(""), "");
}

}  // namespace
