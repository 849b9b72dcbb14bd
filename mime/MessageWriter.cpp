/*
 * Turns a prepared message into lines, header first and then one of three body layouts. The part
 * counts returned by WriteHeader steer the layout and its boundaries, which have to agree with the
 * Content-Type that PrepareForWriting stored. WriteBody takes the charset decision once, and the
 * text writers below it read that from a member. The line buffers are members too, so a writer
 * handles one message at a time.
 */
#include "mime/MessageWriter.h"

#include <memory>

#include "coders/IdCoder.h"
#include "message/IdMessageExceptions.h"
#include "mime/IdHeaderCoder.h"
#include "mime/IdMessageBoundaries.h"
#include "mime/IdMessageHeader.h"

namespace {

constexpr std::string_view Preamble = "This is a multi-part message in MIME format";
constexpr std::string_view StatusEncodingText = "Encoding text";
constexpr std::string_view StatusEncodingAttachment = "Encoding attachment";

std::string Delimiter(std::string_view boundary) { return "--" + std::string(boundary); }
std::string ClosingDelimiter(std::string_view boundary) { return "--" + std::string(boundary) + "--"; }

}  // namespace

void MessageWriter::Write(const TIdMessage& message, LineSink& sink) {
  const TIdMessagePartCounts counts = WriteHeader(message, sink);
  // Only Write makes this check. WriteBody called directly with a single text part lays out the
  // message's own body instead of that part.
  if (counts.TextCount == 1) throw EIdTextInvalidCount();
  sink.WriteLine("");
  WriteBody(message, counts, sink);
}

TIdMessagePartCounts MessageWriter::WriteHeader(const TIdMessage& message, LineSink& sink) {
  sink.WriteLines(BuildHeader(message));
  return CountParts(message);
}

void MessageWriter::WriteBody(const TIdMessage& message, const TIdMessagePartCounts& counts, LineSink& sink) {
  // Taken anew for each body, before any layout runs; otherwise the text writers would follow the
  // previous message's decision.
  jisConversion_ = ChooseHeaderCharset().JisConversion;
  if (counts.AttachmentCount >= 1)
    WriteAttachmentLayout(message, counts, sink);
  else if (counts.TextCount <= 1)
    WritePlainLayout(message, sink);
  else
    WriteAlternativeLayout(message, sink);
}

// Layout A: the text (the nested alternative block, or the message's own body as plain text), then
// every attachment. Inline images beside attached files go in a related block of their own, which
// the mixed block holds before the files.
void MessageWriter::WriteAttachmentLayout(const TIdMessage& message, const TIdMessagePartCounts& counts,
                                          LineSink& sink) {
  const bool nested = counts.RelatedInsideMixed();
  // Mirrors the choice in MultipartContentType: inline images alone use RelatedBoundary, while
  // images beside attached files, or no images at all, use OuterBoundary.
  const std::string_view boundary = counts.RelatedCount > 0 && !nested ? RelatedBoundary : OuterBoundary;
  sink.WriteLine(Preamble);
  sink.WriteLine("");
  sink.WriteLine(Delimiter(boundary));
  if (nested) {
    // These lines are the header of the mixed block's first part, which is itself a multipart and
    // so opens with its own delimiter.
    sink.WriteLine("Content-Type: multipart/related; type=\"multipart/alternative\"; ");
    sink.WriteLine("        boundary=\"" + std::string(RelatedBoundary) + "\"");
    sink.WriteLine("");
    sink.WriteLine(Delimiter(RelatedBoundary));
  }
  WriteLeadingText(message, counts, sink);
  if (nested) {
    WriteAttachments(message, RelatedBoundary, AttachmentKind::Related, sink);
    // The related block has to be closed before the files follow, or they would be written inside
    // it.
    sink.WriteLine(ClosingDelimiter(RelatedBoundary));
    WriteAttachments(message, OuterBoundary, AttachmentKind::Attached, sink);
  } else {
    WriteAttachments(message, boundary, AttachmentKind::Any, sink);
  }
  sink.WriteLine(ClosingDelimiter(boundary));
}

// The text before the attachments: the alternative block of the text parts, or the body as plain text.
void MessageWriter::WriteLeadingText(const TIdMessage& message, const TIdMessagePartCounts& counts, LineSink& sink) {
  // The caller has just written a delimiter, so both branches begin with the header lines of a
  // part.
  if (counts.TextCount >= 2) {
    sink.WriteLine("Content-Type: multipart/alternative; ");
    sink.WriteLine("        boundary=\"" + std::string(AlternativeBoundary) + "\"");
    sink.WriteLine("");
    WriteTextParts(message, AlternativeBoundary, sink);
    sink.WriteLine(ClosingDelimiter(AlternativeBoundary));
  } else {
    sink.WriteLine("Content-Type: text/plain");
    sink.WriteLine("Content-Transfer-Encoding: 7bit");
    sink.WriteLine("");
    sink.WriteLines(message.Body());
  }
}

void MessageWriter::WriteAttachments(const TIdMessage& message, std::string_view boundary, AttachmentKind kind,
                                     LineSink& sink) {
  const TIdMessageParts& parts = message.Parts();
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    const auto* attachment = dynamic_cast<const TIdAttachment*>(&parts[i]);
    if (attachment == nullptr) continue;
    // Goes by the AttachedFile mark alone, not by Content-ID: an unmarked attachment without a
    // Content-ID joins the related block. Related and Attached together thus cover each attachment
    // exactly once.
    if ((kind == AttachmentKind::Related && attachment->AttachedFile) ||
        (kind == AttachmentKind::Attached && !attachment->AttachedFile))
      continue;
    sink.WriteLine("");
    sink.WriteLine(Delimiter(boundary));
    Status(StatusEncodingAttachment);
    WriteAttachmentPart(*attachment, sink);
  }
}

// Layout B: no parts, the message's body lines as they are.
void MessageWriter::WritePlainLayout(const TIdMessage& message, LineSink& sink) {
  Status(StatusEncodingText);
  for (const std::string& line : message.Body()) {
    // The converter returns to ASCII at the end of each result, so every line stands alone and no
    // escape state crosses a line break.
    if (jisConversion_)
      sink.WriteLine(ShiftJisToIso2022Jp(line));
    else
      sink.WriteLine(line);
  }
}

// Layout C: text parts only, as a multipart/alternative body.
void MessageWriter::WriteAlternativeLayout(const TIdMessage& message, LineSink& sink) {
  sink.WriteLine(Preamble);
  sink.WriteLine("");
  WriteTextParts(message, OuterBoundary, sink);
  sink.WriteLine(ClosingDelimiter(OuterBoundary));
}

// Serves both the top-level alternative body and the nested one, which differ only in the
// boundary; the closing delimiter is left to the caller. List order matters, since mail readers
// prefer the last alternative they can show.
void MessageWriter::WriteTextParts(const TIdMessage& message, std::string_view boundary, LineSink& sink) {
  const TIdMessageParts& parts = message.Parts();
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    if (const auto* text = dynamic_cast<const TIdText*>(&parts[i])) {
      sink.WriteLine(Delimiter(boundary));
      Status(StatusEncodingText);
      WriteTextPart(*text, sink);
    }
  }
}

void MessageWriter::WriteTextPart(const TIdText& part, LineSink& sink) {
  const std::string contentType = part.ContentType();
  const std::string transfer = part.ContentTransfer();
  // One coder serves the whole part, looked up by content type and transfer encoding, which is why
  // PrepareForWriting fills in both first.
  const std::unique_ptr<TIdCoder> coder =
      CoderRegistry().FindCoderEntry(contentType, transfer, EncoderDirection)->CoderClass->Create();
  coder->DropNotifications = true;

  sink.WriteLine("Content-Type: " + contentType);
  sink.WriteLine("Content-Transfer-Encoding: " + transfer);
  sink.WriteLines(part.ExtraHeaders());
  sink.WriteLine("");
  // Each line with its CR LF is one whole cycle of the encoder, so coded lines follow source lines;
  // the line ends on the wire are the encoder's.
  for (const std::string& line : part.Body()) {
    lineBuffer_.assign(line);
    lineBuffer_ += "\r\n";
    // The coder appends to its output, so without this the earlier lines would go out again.
    codedBuffer_.clear();
    coder->CodeCycle(lineBuffer_, codedBuffer_);
    // Conversion comes after encoding: whatever the coder has already made ASCII passes through
    // unchanged.
    if (jisConversion_)
      sink.WriteText(ShiftJisToIso2022Jp(codedBuffer_));
    else
      sink.WriteText(codedBuffer_);
  }
  // Ends the text with a line break, so that the next delimiter starts a line of its own even if
  // the coded text did not end in one.
  sink.WriteLine("");
}

void MessageWriter::Status(std::string_view text) {
  // Calling an empty std::function throws, so a writer without a listener has to skip the call.
  if (OnStatus) OnStatus(text);
}
