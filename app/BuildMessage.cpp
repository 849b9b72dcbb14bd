/*
 * Builds one multipart message from the page and the run's settings. Each page line passes through
 * RewriteLine, which fills the list of image files along the way, so the rewriting has to be
 * complete before the image parts are added. The parts follow a fixed order: plain text, HTML,
 * then one inline part per image file.
 */
#include "app/BuildMessage.h"

#include "app/HtmlToText.h"
#include "app/InlineImages.h"
#include "app/PageCharset.h"

namespace {

void AddTextParts(TIdMessage& message, const TStringList& pageLines, const std::string& charset) {
  auto& plain = message.Parts().Add<TIdText>();
  plain.SetContentType("text/plain");
  plain.Body().Clear();
  auto& html = message.Parts().Add<TIdText>(pageLines);
  html.SetContentType("text/html; charset=" + charset);
}

// The text alternative read from the page, in the page's charset, instead of an empty one.
void SetPageText(TIdMessage& message, const TStringList& pageLines, const std::string& charset) {
  // Relies on AddTextParts having run on a message without parts, so that part 0 is the plain text
  // one; the cast is not checked.
  auto& plain = static_cast<TIdText&>(message.Parts()[0]);
  plain.SetContentType("text/plain; charset=" + charset);
  plain.SetBody(HtmlToText(pageLines, charset));
}

void AddImageParts(TIdMessage& message, const TStringList& imageFiles) {
  for (const std::string& file : imageFiles) {
    auto& image = message.Parts().Add<TIdAttachment>(file);
    image.SetContentType("image/jpeg");
    image.SetContentDisposition("inline");
    image.ExtraHeaders().SetHeader("content-id", file);
  }
}

}  // namespace

std::unique_ptr<TIdMessage> BuildMessage(const SendRunInput& input, const TStringList& imageExtensions) {
  TStringList imageFiles;
  TStringList pageLines;
  for (const std::string& line : input.pageLines) pageLines.Add(RewriteLine(line, imageExtensions, imageFiles));

  auto message = std::make_unique<TIdMessage>();
  message->From().SetText(input.sender);
  message->Subject = input.subject;
  message->ContentType = "multipart/mixed";
  message->SetBody(pageLines);
  const std::string charset = PageCharset(input.pageLines);
  AddTextParts(*message, pageLines, charset);
  // The text is drawn from the page as it came in, not from the rewritten lines.
  if (input.mail.textFromHtml) SetPageText(*message, input.pageLines, charset);
  AddImageParts(*message, imageFiles);
  return message;
}
