#pragma once
// The MIME writer: turns a TIdMessage into the lines of an Internet mail message on its own TCP
// connection. The header block (the part counts, the top-level Content-Type and the header lines)
// comes first, then a blank line and the body in one of three layouts: no parts, text parts only
// (multipart/alternative), or parts with attachments (multipart/related or multipart/mixed).
// Nothing is buffered: a failure part-way leaves what was written before it on the wire.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "message/IdMessage.h"
#include "smtp/IdTCPClient.h"

class TIdCoder;

// What the header writer counts and the body writer lays the message out by.
struct TIdMessagePartCounts {
  std::int32_t AttachmentCount = 0;
  std::int32_t TextCount = 0;
  std::int32_t RelatedCount = 0;  // attachments with a non-empty Content-ID extra header

  bool operator==(const TIdMessagePartCounts&) const = default;
};

class TIdMessageClient : public TIdTCPClient {
public:
  // Told "Encoding text" before a text body or text part, "Encoding attachment" before an
  // attachment; nothing in the mailer listens, tests do.
  std::function<void(std::string_view statusText)> OnStatus;

  // Writes the whole message: header lines, a blank line, the body. A message with exactly one
  // text part fails with EIdTextInvalidCount after its header lines. The defaults the writer
  // applies (the message's Content-Type, the parts' content types, transfer encodings and
  // dispositions) are stored back into the message.
  virtual void WriteMessageBody(TIdMessage& message, const TIdMessagePartCounts& counts);
  virtual void WriteMessage(TIdMessage& message);
  // Counts the parts, sets the message's Content-Type and writes the header lines.
  virtual TIdMessagePartCounts WriteMessageHeader(TIdMessage& message);

protected:
  // One text part: its header, then each body line (leading dot doubled) through the part's encoder.
  void WriteTextPart(TIdText& part);
  // One attachment: the file encoded whole into a temporary file first, then its header and the
  // encoded data. The temporary file is deleted however the write ends.
  void WriteAttachmentPart(TIdAttachment& part);

private:
  void WriteAttachmentLayout(TIdMessage& message, const TIdMessagePartCounts& counts);
  void WritePlainLayout(const TIdMessage& message);
  void WriteAlternativeLayout(TIdMessage& message);
  void WriteTextParts(TIdMessage& message, std::string_view delimiter);
  void WriteBodyLine(std::string_view line);
  void Status(std::string_view text);

  bool jisConversion_ = false;  // of the charset decision, taken once per message body
  std::string lineBuffer_;      // a body line with its leading dot doubled, reused line after line
  std::string codedBuffer_;     // coded text of a body line or of a block of a file, reused
  std::string fileBlock_;       // a block of an attachment file, reused from one attachment to the next
};

// The text after the last backslash or colon of `path` (a forward slash does not separate); the
// whole path when it holds neither. The second byte of a double-byte character is no separator.
std::string AttachmentFileName(std::string_view path);
