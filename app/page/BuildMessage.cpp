/*
 * Builds the whole message in one of two ways, chosen by the image mode. Each way first rewrites
 * the page, which also yields its images, then has NewMessage set the headers, the body and the
 * two text parts, and adds the image parts and at last the attached files. The order of these
 * calls is the order of the parts in the mail. The charset and the text alternative are read from
 * the page as given, not from the rewritten lines.
 */
#include "app/page/BuildMessage.h"

#include "app/page/AttachedFiles.h"
#include "app/page/AttachmentName.h"
#include "app/page/HtmlImages.h"
#include "app/page/HtmlToText.h"
#include "app/page/InlineImages.h"
#include "app/page/PageCharset.h"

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
  // Part 0 is the plain text because AddTextParts adds it first; with another part in front, this
  // cast would be wrong.
  auto& plain = static_cast<TIdText&>(message.Parts()[0]);
  plain.SetContentType("text/plain; charset=" + charset);
  plain.SetBody(HtmlToText(pageLines, charset));
}

void AddImageParts(TIdMessage& message, const TStringList& imageFiles) {
  for (const std::string& file : imageFiles) {
    // The listed path serves unchanged as both the file to open and the content-id.
    auto& image = message.Parts().Add<TIdAttachment>(file);
    image.SetContentType("image/jpeg");
    image.SetContentDisposition("inline");
    image.ExtraHeaders().SetHeader("content-id", file);
  }
}

// The names come from the page, so they are written in the page's charset.
void AddInlineImageParts(TIdMessage& message, const std::vector<TInlineImage>& images, const std::string& charset) {
  for (const TInlineImage& inlineImage : images) {
    auto& image = message.Parts().Add<TIdAttachment>(inlineImage.file);
    image.SetContentType(inlineImage.contentType);
    image.SetContentDisposition("inline");
    image.NameParameter = FileNameParameter(inlineImage.name, charset);
    image.ExtraHeaders().SetHeader("Content-ID", "<" + inlineImage.contentId + ">");
  }
}

std::unique_ptr<TIdMessage> NewMessage(const SendRunInput& input, const TStringList& pageLines) {
  auto message = std::make_unique<TIdMessage>();
  message->From().SetText(input.sender);
  message->Subject = input.subject;
  message->ContentType = "multipart/mixed";
  message->SetBody(pageLines);
  const std::string charset = PageCharset(input.pageLines);
  AddTextParts(*message, pageLines, charset);
  if (input.mail.textFromHtml) SetPageText(*message, input.pageLines, charset);
  return message;
}

}  // namespace

std::unique_ptr<TIdMessage> BuildMessage(const SendRunInput& input, const TStringList& imageExtensions) {
  if (input.inlineImages == InlineImageMode::Html) {
    // The run has made the page's folder the working directory.
    const THtmlInlinedPage page = InlineHtmlImages(input.pageLines, std::string(), input.allowImagesOutsideFolder);
    auto message = NewMessage(input, page.lines);
    AddInlineImageParts(*message, page.images, PageCharset(input.pageLines));
    AddAttachedFiles(*message, input.mail.attachments);
    return message;
  }
  TStringList imageFiles;
  TStringList pageLines;
  // RewriteLine adds to imageFiles as it goes, so the image parts can be made only after the last
  // line.
  for (const std::string& line : input.pageLines) pageLines.Add(RewriteLine(line, imageExtensions, imageFiles));
  auto message = NewMessage(input, pageLines);
  AddImageParts(*message, imageFiles);
  AddAttachedFiles(*message, input.mail.attachments);
  return message;
}
