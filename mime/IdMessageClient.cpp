/*
 * Writes a message to the connection as header lines, a blank line and a body whose layout follows
 * from the part counts. WriteMessage hands the counts that WriteMessageHeader returns to
 * WriteMessageBody, which settles jisConversion_ before a layout runs. The layouts walk the parts
 * in list order and pass each one to WriteTextPart or WriteAttachmentPart. Body lines go through
 * lineBuffer_ and codedBuffer_, whose contents last only until the next line.
 */
#include "mime/IdMessageClient.h"

#include "coders/IdCoder.h"
#include "mime/IdHeaderCoder.h"
#include "mime/IdMessageBoundaries.h"

namespace {

constexpr std::string_view Preamble = "This is a multi-part message in MIME format";
constexpr std::string_view StatusEncodingText = "Encoding text";
constexpr std::string_view StatusEncodingAttachment = "Encoding attachment";

std::string Delimiter(std::string_view boundary) { return "--" + std::string(boundary); }
std::string ClosingDelimiter(std::string_view boundary) { return "--" + std::string(boundary) + "--"; }

// A line that begins with "." would end the mail data early: it goes out with one more ".".
void AssignDotDoubled(std::string& buffer, std::string_view line) {
  // `line` must not point into `buffer`, which is emptied before the copy. For example, ".sig"
  // becomes "..sig", while an empty line stays empty.
  buffer.clear();
  if (!line.empty() && line.front() == '.') buffer += '.';
  buffer += line;
}

}  // namespace

void TIdMessageClient::WriteMessage(TIdMessage& message) {
  const TIdMessagePartCounts counts = WriteMessageHeader(message);
  // The check comes after the header writer because that is what yields the counts.
  // WriteMessageBody does not repeat it: called directly with one text part and no attachment, it
  // writes the message's own body instead of the part.
  if (counts.TextCount == 1) throw EIdTextInvalidCount();
  WriteLine("");
  WriteMessageBody(message, counts);
}

void TIdMessageClient::WriteMessageBody(TIdMessage& message, const TIdMessagePartCounts& counts) {
  jisConversion_ = ChooseHeaderCharset().JisConversion;
  // Attachments are tested first, so two text parts and one attachment take the attachment layout,
  // with the text parts nested inside it.
  if (counts.AttachmentCount >= 1)
    WriteAttachmentLayout(message, counts);
  else if (counts.TextCount <= 1)
    WritePlainLayout(message);
  else
    WriteAlternativeLayout(message);
}

// Layout A: the text (the nested alternative block, or the message's own body as plain text), then
// every attachment.
void TIdMessageClient::WriteAttachmentLayout(TIdMessage& message, const TIdMessagePartCounts& counts) {
  // A single attachment with a Content-ID switches the boundary for the whole message.
  const std::string_view boundary = counts.RelatedCount > 0 ? RelatedBoundary : OuterBoundary;
  WriteLine(Preamble);
  WriteLine("");
  WriteLine(Delimiter(boundary));
  if (counts.TextCount >= 2) {
    WriteLine("Content-Type: multipart/alternative; ");
    WriteLine("        boundary=\"" + std::string(AlternativeBoundary) + "\"");
    WriteLine("");
    // Text parts are written in a pass of their own, so they precede the attachments even where
    // the part list mixes the two.
    WriteTextParts(message, AlternativeBoundary);
    WriteLine(ClosingDelimiter(AlternativeBoundary));
  } else {
    WriteLine("Content-Type: text/plain");
    WriteLine("Content-Transfer-Encoding: 7bit");
    WriteLine("");
    for (const std::string& line : message.Body()) {
      AssignDotDoubled(lineBuffer_, line);
      WriteLine(lineBuffer_);
    }
  }
  TIdMessageParts& parts = message.Parts();
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    if (auto* attachment = dynamic_cast<TIdAttachment*>(&parts[i])) {
      WriteLine("");
      WriteLine(Delimiter(boundary));
      Status(StatusEncodingAttachment);
      WriteAttachmentPart(*attachment);
    }
  }
  WriteLine(ClosingDelimiter(boundary));
}

// Layout B: no parts, the message's body lines as they are.
void TIdMessageClient::WritePlainLayout(const TIdMessage& message) {
  Status(StatusEncodingText);
  for (const std::string& line : message.Body()) {
    AssignDotDoubled(lineBuffer_, line);
    if (jisConversion_)
      WriteLine(ShiftJisToIso2022Jp(lineBuffer_));
    else
      WriteLine(lineBuffer_);
  }
}

// Layout C: text parts only, as a multipart/alternative body.
void TIdMessageClient::WriteAlternativeLayout(TIdMessage& message) {
  WriteLine(Preamble);
  WriteLine("");
  WriteTextParts(message, OuterBoundary);
  WriteLine(ClosingDelimiter(OuterBoundary));
}

// Opens each text part with a delimiter but writes no closing one; that is left to the caller,
// which knows where its multipart ends.
void TIdMessageClient::WriteTextParts(TIdMessage& message, std::string_view boundary) {
  TIdMessageParts& parts = message.Parts();
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    if (auto* text = dynamic_cast<TIdText*>(&parts[i])) {
      WriteLine(Delimiter(boundary));
      Status(StatusEncodingText);
      WriteTextPart(*text);
    }
  }
}

void TIdMessageClient::WriteTextPart(TIdText& part) {
  // The defaults must be stored before the coder lookup and the header lines below, since both use
  // these values.
  if (part.ContentType().empty()) part.SetContentType("text/plain");
  if (part.ContentTransfer().empty()) part.SetContentTransfer("quoted-printable");
  const std::string contentType = part.ContentType();
  const std::string transfer = part.ContentTransfer();
  const std::unique_ptr<TIdCoder> coder =
      CoderRegistry().FindCoderEntry(contentType, transfer, EncoderDirection)->CoderClass->Create();
  coder->DropNotifications = true;

  WriteLine("Content-Type: " + contentType);
  WriteLine("Content-Transfer-Encoding: " + transfer);
  WriteLines(part.ExtraHeaders());
  WriteLine("");
  // Each line with its CR LF is one whole cycle of the encoder, so coded lines follow source lines;
  // the line ends on the wire are the encoder's.
  for (const std::string& line : part.Body()) {
    AssignDotDoubled(lineBuffer_, line);
    lineBuffer_ += "\r\n";
    codedBuffer_.clear();
    coder->CodeCycle(lineBuffer_, codedBuffer_);
    if (jisConversion_)
      WriteText(ShiftJisToIso2022Jp(codedBuffer_));
    else
      WriteText(codedBuffer_);
  }
  WriteLine("");
}

void TIdMessageClient::Status(std::string_view text) {
  // Calling an empty std::function throws, so having no listener must be tested for.
  if (OnStatus) OnStatus(text);
}
