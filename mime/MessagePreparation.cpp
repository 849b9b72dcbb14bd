/*
 * Settles the header fields of a message and its parts before the writer reads them. The part
 * counts choose the message's multipart type, and then each part gets defaults according to its
 * dynamic type.
 */
#include "mime/MessagePreparation.h"

#include <string>

#include "mime/IdMessageBoundaries.h"
#include "mime/IdMessagePartCounts.h"

namespace {

// The top-level Content-Type that the part counts call for; empty when the message has no parts.
std::string MultipartContentType(const TIdMessagePartCounts& counts) {
  // Files attached beside inline images: the related block goes inside a mixed one.
  if (counts.RelatedInsideMixed())
    return "multipart/mixed; boundary=\"" + std::string(OuterBoundary) + "\"";
  // Reached only when no attached file stands beside the inline images. The boundary named here
  // must be the one WriteAttachmentLayout picks for the same counts, or readers cannot split the
  // body.
  if (counts.RelatedCount > 0)
    return "multipart/related; type=\"multipart/alternative\"; boundary=\"" + std::string(RelatedBoundary) + "\"";
  if (counts.AttachmentCount > 0) return "multipart/mixed; boundary=\"" + std::string(OuterBoundary) + "\"";
  // Tested last because attachments outrank texts: two texts and one file give multipart/mixed,
  // with the alternative block nested inside it.
  if (counts.TextCount > 0) return "multipart/alternative; boundary=\"" + std::string(OuterBoundary) + "\"";
  return {};
}

void SetContentType(TIdMessage& message) {
  if (std::string multipart = MultipartContentType(CountParts(message)); !multipart.empty())
    message.ContentType = std::move(multipart);
  if (message.ContentType.empty())
    message.ContentType = message.CharSet;
  else
    message.ContentType += ";" + message.CharSet;
}

void SetTextDefaults(TIdText& part) {
  if (part.ContentType().empty()) part.SetContentType("text/plain");
  if (part.ContentTransfer().empty()) part.SetContentTransfer("quoted-printable");
}

void SetAttachmentDefaults(TIdAttachment& part) {
  if (part.ContentTransfer().empty()) part.SetContentTransfer("base64");
  if (part.ContentDisposition().empty()) part.SetContentDisposition("attachment");
  // Must follow the base64 default above: an attachment with neither field set then gets both,
  // while one with another encoding keeps its empty content type.
  if (part.ContentTransfer() == "base64" && part.ContentType().empty()) part.SetContentType("application/octet-stream");
}

}  // namespace

void PrepareForWriting(TIdMessage& message) {
  SetContentType(message);
  TIdMessageParts& parts = message.Parts();
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    if (auto* text = dynamic_cast<TIdText*>(&parts[i]))
      SetTextDefaults(*text);
    else if (auto* attachment = dynamic_cast<TIdAttachment*>(&parts[i]))
      SetAttachmentDefaults(*attachment);
  }
}
