#pragma once
// The coder framework. A coder takes input bytes in pieces, gathers them in its input buffer, codes
// the buffer whenever it is full and once more when the input ends, and hands the coded text back
// through its output queue as items: the code as a decimal number, ";" and the text (code 0 is coded
// text, any other code a notification). TIdCoder itself is the pass-through coder.
//
// CoderRegistry maps a content type, a transfer encoding and a direction to a coder class; the MIME
// writer creates a fresh coder from the class it finds for each body part.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "coders/IdOutputQueue.h"
#include "platform/Collection.h"

class TIdCoder;

// A class reference: what the registry holds, so that a coder of that class can be created.
struct TIdCoderClass {
  std::string_view ClassName;
  std::unique_ptr<TIdCoder> (*Create)();  // without an owner: the caller frees the coder
};

template <class T>
inline constexpr TIdCoderClass CoderClassOf{
    T::ClassName, []() -> std::unique_ptr<TIdCoder> { return std::make_unique<T>(); }};

// What callers keep of an output item: everything after its first ";".
std::string_view ItemText(std::string_view item);

class TIdCoder {
public:
  static constexpr std::string_view ClassName = "TIdCoder";
  static constexpr std::uint32_t DefaultBufferLimit = 4096;
  // A full buffer must make room when it is coded, even when the coder keeps bytes back (two of an
  // unfinished base64 group, or a CR waiting for its LF); smaller sizes are raised to this.
  static constexpr std::uint32_t MinimumBufferLimit = 3;

  TIdCoder();
  virtual ~TIdCoder() = default;
  TIdCoder(const TIdCoder&) = delete;
  TIdCoder& operator=(const TIdCoder&) = delete;

  // Settings of the caller.
  bool AppendLineBreak = false;  // every piece of coded text goes out with CR LF appended
  bool EndOnEachPush = false;    // PushInput ends the input by itself
  std::string SourceFileName;    // for coders that name a file in their output (none here)
  bool DropCodedData = false;    // together with DropNotifications: output is discarded when taken
  bool DropNotifications = false;
  std::uint8_t Precedence = 0;
  bool DeliverByEvents = false;  // output goes to the two callbacks instead of the queue
  std::function<void(TIdCoder& sender, std::string_view text)> OnCodedText;
  std::function<void(TIdCoder& sender, int code, std::string_view text)> OnNotice;

  // State that the coder keeps.
  std::uint64_t CodedByteCount() const { return codedByteCount_; }
  std::uint64_t InputByteCount() const { return inputByteCount_; }
  std::uint64_t OutputByteCount() const { return outputByteCount_; }
  std::uint32_t BufferLimit() const { return bufferLimit_; }
  std::uint32_t BufferFill() const { return bufferFill_; }
  bool Ending() const { return ending_; }
  const std::string& CoderKey() const { return coderKey_; }
  bool WantsFileName() const { return wantsFileName_; }
  bool WantsKey() const { return wantsKey_; }
  const TIdOutputQueue& OutputQueue() const { return outputQueue_; }

  // Feeds bytes; the result is what TakeOutput (with EndOnEachPush: EndInput) returns at the end.
  // Whatever it returns has left the queue.
  std::string PushInput(std::string_view input);
  // Ends the input: codes what is buffered and returns the output.
  std::string EndInput();
  // All coded text waiting at the head of the queue as one item, or one notification, or nothing.
  std::string TakeOutput();
  // The text of the coded-text item at the head, without its "0;", or nothing.
  std::string TakeCodedData();

  // PushInput, EndInput and TakeOutput appending their result to `output`: a caller that keeps its
  // string codes cycle after cycle without allocating.
  void PushInput(std::string_view input, std::string& output);
  void EndInput(std::string& output);
  void TakeOutput(std::string& output);

  // The MIME writer's cycle: PushInput(input), then EndInput(); the text of both results, each
  // stripped up to its first ";", is appended to `coded`.
  void CodeCycle(std::string_view input, std::string& coded);

  // Makes a coder usable again after an abandoned cycle.
  virtual void Restart();
  void AssignKey(std::string_view key) { coderKey_ = key; }
  // Sets the buffer limit and discards what is buffered; the buffer grows but never shrinks.
  void ResizeBuffer(std::uint32_t size);

protected:
  // The two coding steps: a full buffer (bufferLimit_ bytes), and at the end of the input what is
  // buffered (bufferFill_ bytes). Both leave bufferFill_ at 0 or at the number of bytes kept back
  // at the start of the buffer.
  virtual void ProcessBuffer();
  virtual void ProcessRemainder();

  void EmitCodedText(std::string_view text);
  void EmitNotification(int code, std::string_view text);

  std::string inputBuffer_;  // its length never shrinks and is at least bufferLimit_
  std::uint32_t bufferLimit_ = DefaultBufferLimit;
  std::uint32_t bufferFill_ = 0;
  std::uint64_t codedByteCount_ = 0;
  bool ending_ = false;
  bool wantsFileName_ = false;
  bool wantsKey_ = false;

private:
  std::uint64_t inputByteCount_ = 0;
  std::uint64_t outputByteCount_ = 0;
  std::string coderKey_;
  TIdOutputQueue outputQueue_;
  std::string lineBreakText_;  // coded text with CR LF appended, reused
  std::string cycleItem_;      // one result of CodeCycle, reused
  // During CodeCycle: where coded text goes while the queue is empty, and whether some went there
  // since the last TakeOutput.
  std::string* directOutput_ = nullptr;
  bool tookDirectly_ = false;
};

// Registry entries.
inline constexpr std::uint8_t EncoderDirection = 0;
inline constexpr std::uint8_t DecoderDirection = 128;

class TIdCoderItem : public TCollectionItem {
public:
  TIdCoderItem(TCollection* collection, const TIdCoderClass& coderClass, std::uint8_t direction,
               std::uint8_t precedence, std::string mediaType, std::string transferEncoding);

  std::uint8_t Direction;
  std::uint8_t Precedence;  // carried; the look-up does not consult it
  std::string MediaType;
  std::string TransferEncoding;
  const TIdCoderClass* CoderClass;
};

class TIdCoderCollection : public TOwnedCollection<TIdCoderItem> {
public:
  void RegisterCoderEntry(const TIdCoderClass& coderClass, std::uint8_t direction, std::uint8_t precedence,
                          std::string mediaType, std::string transferEncoding);

  // The first entry of the direction whose media type and transfer encoding both equal the given
  // ones (ASCII letter case ignored; an empty text matches only an empty field), or none.
  const TIdCoderItem* FindExactEntry(std::string_view mediaType, std::string_view transferEncoding,
                                     std::uint8_t direction) const;
  // The exact entry, else the first of the direction with that transfer encoding, else with that
  // media type, else the pass-through entry of "application/octet-stream". Never none for the
  // encoder and decoder directions.
  const TIdCoderItem* FindCoderEntry(std::string_view mediaType, std::string_view transferEncoding,
                                     std::uint8_t direction) const;
};

// The process-wide registry, filled at start-up and read-only afterwards.
const TIdCoderCollection& CoderRegistry();
