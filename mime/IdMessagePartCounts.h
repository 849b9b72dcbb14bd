#pragma once
// The counts of a message's parts that its header and the layout of its body are chosen by.
#include <cstdint>

#include "message/IdMessage.h"

struct TIdMessagePartCounts {
  std::int32_t AttachmentCount = 0;
  std::int32_t TextCount = 0;
  std::int32_t RelatedCount = 0;  // attachments with a non-empty Content-ID extra header
  std::int32_t AttachedFileCount = 0;  // attachments marked AttachedFile

  // Inline images and attached files together: a related block inside a mixed one.
  bool RelatedInsideMixed() const { return RelatedCount > 0 && AttachedFileCount > 0; }

  bool operator==(const TIdMessagePartCounts&) const = default;
};

TIdMessagePartCounts CountParts(const TIdMessage& message);
