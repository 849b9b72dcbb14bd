/*
 * Tallies a message's parts by their dynamic type in one pass; attachments with a non-empty
 * Content-ID are also counted apart, since that figure decides which outer boundary the body uses.
 */
#include "mime/IdMessagePartCounts.h"

TIdMessagePartCounts CountParts(const TIdMessage& message) {
  TIdMessagePartCounts counts;
  const TIdMessageParts& parts = message.Parts();
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    const TIdMessagePart& part = parts[i];
    if (dynamic_cast<const TIdText*>(&part)) {
      ++counts.TextCount;
    } else if (const auto* attachment = dynamic_cast<const TIdAttachment*>(&part)) {
      ++counts.AttachmentCount;
      if (attachment->AttachedFile) ++counts.AttachedFileCount;
      if (!part.ExtraHeaders().HeaderValue("Content-ID").empty()) ++counts.RelatedCount;
    }
  }
  return counts;
}
