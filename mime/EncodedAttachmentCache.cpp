#include "mime/EncodedAttachmentCache.h"

namespace {

constexpr std::int64_t kWorstEncodedFactor = 3;

}  // namespace

bool EncodedAttachmentCache::MayHold(std::int64_t fileSize) const {
  return fileSize >= 0 && fileSize <= static_cast<std::int64_t>(limitBytes_ / (1 + kWorstEncodedFactor));
}

const std::string* EncodedAttachmentCache::Find(const Key& key, std::string_view fileBytes) const {
  for (const Entry& entry : entries_)
    if (entry.key == key && entry.fileBytes == fileBytes) return &entry.encoded;
  return nullptr;
}

void EncodedAttachmentCache::Store(const Key& key, std::string_view fileBytes, std::string_view encoded) {
  std::erase_if(entries_, [&](const Entry& e) { return e.key.path == key.path; });
  if (Bytes() + fileBytes.size() + encoded.size() > limitBytes_) return;
  entries_.push_back({key, std::string(fileBytes), std::string(encoded)});
}

std::size_t EncodedAttachmentCache::Bytes() const {
  std::size_t bytes = 0;
  for (const Entry& entry : entries_) bytes += entry.Bytes();
  return bytes;
}
