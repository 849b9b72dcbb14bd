#pragma once
// The MIME writer: writes a TIdMessage as the lines of an Internet mail message to a sink. The
// header block comes first, then a blank line and the body in one of three layouts: no parts, text
// parts only (multipart/alternative), or parts with attachments (multipart/related or
// multipart/mixed; inline images beside attached files: a related block inside a mixed one). It only reads the message: PrepareForWriting sets what it reads beforehand.
// What it writes is a plain message; transparency for the mail data is the sink's affair
// (DotStuffingSink). Nothing is held back: a failure part-way leaves what was written before it in
// the sink.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "message/IdMessage.h"
#include "mime/EncodedAttachmentCache.h"
#include "mime/IdMessagePartCounts.h"
#include "platform/LineSink.h"

class MessageWriter {
public:
  // The encoded attachments a writer keeps for the next message, at most (see EncodedAttachmentCache).
  static constexpr std::size_t DefaultAttachmentCacheBytes = 8 << 20;

  explicit MessageWriter(std::size_t attachmentCacheBytes = DefaultAttachmentCacheBytes)
      : attachmentCache_(std::make_shared<EncodedAttachmentCache>(attachmentCacheBytes)) {}

  // Keeps and finds encoded attachments in `other`'s cache from now on: writers that send the same
  // images hold them once.
  void ShareAttachmentCache(const MessageWriter& other) { attachmentCache_ = other.attachmentCache_; }

  // Told "Encoding text" before a text body or text part, "Encoding attachment" before an attachment.
  std::function<void(std::string_view statusText)> OnStatus;

  // The whole message: header lines, a blank line, the body. A message with exactly one text part
  // fails with EIdTextInvalidCount after its header lines.
  void Write(const TIdMessage& message, LineSink& sink);
  // The header lines alone; returns the counts that the body is laid out by.
  TIdMessagePartCounts WriteHeader(const TIdMessage& message, LineSink& sink);
  void WriteBody(const TIdMessage& message, const TIdMessagePartCounts& counts, LineSink& sink);
  // The bytes of encoded attachments kept for the next message.
  std::size_t CachedAttachmentBytes() const { return attachmentCache_->Bytes(); }

private:
  // Which attachments a block holds: all but the attached files, the attached files, or all.
  enum class AttachmentKind { Related, Attached, Any };

  void WriteAttachmentLayout(const TIdMessage& message, const TIdMessagePartCounts& counts, LineSink& sink);
  void WriteLeadingText(const TIdMessage& message, const TIdMessagePartCounts& counts, LineSink& sink);
  void WriteAttachments(const TIdMessage& message, std::string_view boundary, AttachmentKind kind, LineSink& sink);
  void WritePlainLayout(const TIdMessage& message, LineSink& sink);
  void WriteAlternativeLayout(const TIdMessage& message, LineSink& sink);
  void WriteTextParts(const TIdMessage& message, std::string_view boundary, LineSink& sink);
  // One text part: its header, then each body line through the part's encoder.
  void WriteTextPart(const TIdText& part, LineSink& sink);
  // One attachment: the file (a regular file only) encoded whole into a nameless staging file
  // first, then its header and the encoded data. A file small enough for the cache is read whole
  // first, and when the cache has the encoded text of those very bytes, that text goes out instead.
  void WriteAttachmentPart(const TIdAttachment& part, LineSink& sink);
  void WriteAttachmentHeader(const TIdAttachment& part, const std::string& transfer, LineSink& sink);
  void Status(std::string_view text);

  bool jisConversion_ = false;  // of the charset decision, taken once per message body
  std::string lineBuffer_;      // a body line with its CR LF, reused line after line
  std::string codedBuffer_;     // coded text of a body line or of a block of a file, reused
  std::string fileBlock_;       // a block of an attachment file, reused from one attachment to the next
  std::shared_ptr<EncodedAttachmentCache> attachmentCache_;
};

// The text after the last backslash or colon of `path` (a forward slash does not separate); the
// whole path when it holds neither. The second byte of a double-byte character is no separator.
std::string AttachmentFileName(std::string_view path);
