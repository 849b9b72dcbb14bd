/*
 * Implements the pass-through coder's buffering, output and MIME cycle, and the registry look-up
 * that picks a coder class. Input is copied into a fixed-limit buffer, and the virtual steps
 * ProcessBuffer and ProcessRemainder turn it into text that they hand to EmitCodedText. From there
 * the text goes to a callback, to the string of a running CodeCycle or to the output queue, which
 * TakeOutput and TakeCodedData drain. Subclasses replace the two steps, while the routing stays
 * here. Look-ups scan the entries in registration order, so the order of registering decides
 * between several matches.
 */
#include "coders/IdCoder.h"

#include <algorithm>
#include <utility>

#include "platform/TextUtils.h"

namespace {
// Testing one character is enough because an item starts with its code in decimal: "0;abc" is
// coded text, "12;abc" a notification.
bool IsCodedText(std::string_view item) { return !item.empty() && item.front() == '0'; }

// The first entry of the direction, in registration order, that `matches` accepts.
template <class Matches>
const TIdCoderItem* FirstEntry(const TIdCoderCollection& registry, std::uint8_t direction, Matches matches) {
  for (std::size_t row = 0; row < registry.Count(); ++row) {
    const TIdCoderItem& entry = registry[row];
    if (entry.Direction == direction && matches(entry)) return &entry;
  }
  return nullptr;
}
}  // namespace

// Only the first separator counts: "0;a;b" gives "a;b", and an item without one comes back whole.
// The result is a view into the item, so it must be used or copied before the item is removed.
std::string_view ItemText(std::string_view item) {
  std::size_t separator = item.find(';');
  return separator == std::string_view::npos ? item : item.substr(separator + 1);
}

TIdCoder::TIdCoder() : inputBuffer_(DefaultBufferLimit, '\0') {}

// With the default limit of 4096, a push of 10000 bytes into an empty pass-through coder codes two
// full buffers and leaves 1808 bytes waiting. ProcessBuffer has to leave the fill below the limit,
// or the room would be 0 and the loop would never advance.
void TIdCoder::PushInput(std::string_view input, std::string& output) {
  inputByteCount_ += input.size();
  while (!input.empty()) {
    std::size_t room = bufferLimit_ - bufferFill_;
    if (input.size() < room) {
      input.copy(inputBuffer_.data() + bufferFill_, input.size());
      bufferFill_ += static_cast<std::uint32_t>(input.size());
      break;
    }
    // A buffer that becomes exactly full is coded now, not at the next call.
    input.copy(inputBuffer_.data() + bufferFill_, room);
    input.remove_prefix(room);
    // Set before the call because an overriding ProcessBuffer may read the fill to learn how much
    // to code.
    bufferFill_ = bufferLimit_;
    ProcessBuffer();
  }
  if (EndOnEachPush) {
    EndInput(output);
  } else {
    TakeOutput(output);
  }
}

void TIdCoder::EndInput(std::string& output) {
  // Stays set until Restart; a later push does not clear it here.
  ending_ = true;
  ProcessRemainder();
  TakeOutput(output);
}

// A queue of "0;ab", "0;cd", "5;x" yields "0;abcd" on the first call and "5;x" on the second. A
// notification keeps its code, and coded text behind it waits for a later call.
void TIdCoder::TakeOutput(std::string& output) {
  if (std::exchange(tookDirectly_, false)) return;  // the head's coded text is in the cycle's output already
  if (DropNotifications && DropCodedData) {
    outputQueue_.Clear();
    return;
  }
  if (outputQueue_.Empty()) return;
  if (!IsCodedText(outputQueue_.First())) {
    output += outputQueue_.First();
    outputQueue_.RemoveFirst();
    return;
  }
  output += "0;";
  while (!outputQueue_.Empty() && IsCodedText(outputQueue_.First())) {
    output += ItemText(outputQueue_.First());
    outputQueue_.RemoveFirst();
  }
}

std::string TIdCoder::PushInput(std::string_view input) {
  std::string output;
  PushInput(input, output);
  return output;
}

std::string TIdCoder::EndInput() {
  std::string output;
  EndInput(output);
  return output;
}

std::string TIdCoder::TakeOutput() {
  std::string output;
  TakeOutput(output);
  return output;
}

std::string TIdCoder::TakeCodedData() {
  for (;;) {
    if (DropNotifications && DropCodedData) {
      outputQueue_.Clear();
      return {};
    }
    if (outputQueue_.Empty()) return {};
    if (IsCodedText(outputQueue_.First())) {
      // Copied into a string first, since ItemText only points into the item that the next line
      // removes.
      std::string text(ItemText(outputQueue_.First()));
      outputQueue_.RemoveFirst();
      return text;
    }
    // With DropNotifications set, the run of notifications at the head is discarded and the loop
    // looks again at what follows.
    if (!DropNotifications) return {};  // the notification stays at the head
    while (!outputQueue_.Empty() && !IsCodedText(outputQueue_.First())) outputQueue_.RemoveFirst();
  }
}

void TIdCoder::CodeCycle(std::string_view input, std::string& coded) {
  // Coded text put out while the queue is empty would be taken whole by the next TakeOutput and
  // stripped of its "0;" here: it goes straight to `coded` instead (see EmitCodedText).
  struct DirectOutput {
    TIdCoder& coder;
    DirectOutput(TIdCoder& c, std::string* output) : coder(c) { coder.directOutput_ = output; }
    // Runs on an exception too, so the coder never keeps a pointer to the caller's string. A
    // leftover tookDirectly_ would make the next TakeOutput return nothing.
    ~DirectOutput() {
      coder.directOutput_ = nullptr;
      coder.tookDirectly_ = false;
    }
  } direct(*this, DropNotifications && DropCodedData ? nullptr : &coded);
  cycleItem_.clear();
  PushInput(input, cycleItem_);
  if (!cycleItem_.empty()) coded += ItemText(cycleItem_);
  cycleItem_.clear();
  EndInput(cycleItem_);
  if (!cycleItem_.empty()) coded += ItemText(cycleItem_);
}

// Settings, key, buffer limit and byte counts survive.
void TIdCoder::Restart() {
  bufferFill_ = 0;
  ending_ = false;
  outputQueue_.Clear();
}

void TIdCoder::ResizeBuffer(std::uint32_t size) {
  size = std::max(size, MinimumBufferLimit);
  if (size > inputBuffer_.size()) inputBuffer_.resize(size);
  bufferLimit_ = size;
  bufferFill_ = 0;
}

void TIdCoder::ProcessBuffer() {
  EmitCodedText(std::string_view(inputBuffer_).substr(0, bufferLimit_));
  bufferFill_ = 0;
}

void TIdCoder::ProcessRemainder() {
  EmitCodedText(std::string_view(inputBuffer_).substr(0, bufferFill_));  // an empty piece is an item too
  codedByteCount_ += bufferFill_;
  bufferFill_ = 0;
}

void TIdCoder::EmitCodedText(std::string_view text) {
  const std::string_view lineBreak = AppendLineBreak ? "\r\n" : "";
  outputByteCount_ += text.size() + lineBreak.size();
  // The queue must be empty here: text written directly past a waiting notification would overtake
  // it.
  if (!DeliverByEvents && directOutput_ && outputQueue_.Empty()) {
    // Joins the coded text that the next TakeOutput of the cycle returns; it returns nothing more.
    directOutput_->append(text).append(lineBreak);
    tookDirectly_ = true;
    return;
  }
  if (!lineBreak.empty()) {
    lineBreakText_.assign(text).append(lineBreak);
    text = lineBreakText_;
  }
  if (DeliverByEvents) {
    if (OnCodedText) OnCodedText(*this, text);
  } else {
    outputQueue_.Add(0, text);
  }
}

void TIdCoder::EmitNotification(int code, std::string_view text) {
  if (DeliverByEvents) {
    if (OnNotice) OnNotice(*this, code, text);
  } else {
    outputQueue_.Add(code, text);
  }
}

// Keeps the address of coderClass, so that object must outlive the entry; CoderClassOf constants
// do.
TIdCoderItem::TIdCoderItem(TCollection* collection, const TIdCoderClass& coderClass, std::uint8_t direction,
                           std::uint8_t precedence, std::string mediaType, std::string transferEncoding)
    : TCollectionItem(collection),
      Direction(direction),
      Precedence(precedence),
      MediaType(std::move(mediaType)),
      TransferEncoding(std::move(transferEncoding)),
      CoderClass(&coderClass) {}

void TIdCoderCollection::RegisterCoderEntry(const TIdCoderClass& coderClass, std::uint8_t direction,
                                            std::uint8_t precedence, std::string mediaType,
                                            std::string transferEncoding) {
  Add(coderClass, direction, precedence, std::move(mediaType), std::move(transferEncoding));
}

const TIdCoderItem* TIdCoderCollection::FindExactEntry(std::string_view mediaType, std::string_view transferEncoding,
                                                       std::uint8_t direction) const {
  return FirstEntry(*this, direction, [&](const TIdCoderItem& entry) {
    return SameText(entry.TransferEncoding, transferEncoding) && SameText(entry.MediaType, mediaType);
  });
}

const TIdCoderItem* TIdCoderCollection::FindCoderEntry(std::string_view mediaType, std::string_view transferEncoding,
                                                       std::uint8_t direction) const {
  if (const TIdCoderItem* exact = FindExactEntry(mediaType, transferEncoding, direction)) return exact;
  // An empty encoding is skipped because it would match the first entry whose encoding field is
  // empty, before the media type was tried.
  if (!transferEncoding.empty()) {
    auto byEncoding = [&](const TIdCoderItem& entry) { return SameText(entry.TransferEncoding, transferEncoding); };
    if (const TIdCoderItem* entry = FirstEntry(*this, direction, byEncoding)) return entry;
  }
  // Likewise, an encoder look-up with no media type and "7bit" would otherwise stop at the
  // quoted-printable row, whose media type is empty, instead of reaching the pass-through coder.
  if (!mediaType.empty()) {
    auto byMediaType = [&](const TIdCoderItem& entry) { return SameText(entry.MediaType, mediaType); };
    if (const TIdCoderItem* entry = FirstEntry(*this, direction, byMediaType)) return entry;
  }
  return FindExactEntry("application/octet-stream", "", direction);
}
