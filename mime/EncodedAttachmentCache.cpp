/*
 * Holds the entries in one list under one mutex: storing, looking up and measuring lock it first,
 * while MayHold reads only the constant limit.
 */
#include "mime/EncodedAttachmentCache.h"

#include <utility>

namespace {

constexpr std::int64_t kWorstEncodedFactor = 3;

}  // namespace

bool EncodedAttachmentCache::MayHold(std::int64_t fileSize) const {
  // Dividing the limit, not multiplying the size, keeps a huge size from overflowing: a limit of
  // 4000 admits files up to 1000 bytes.
  return fileSize >= 0 && fileSize <= static_cast<std::int64_t>(limitBytes_ / (1 + kWorstEncodedFactor));
}

std::shared_ptr<const std::string> EncodedAttachmentCache::Find(const Key& key, std::string_view fileBytes) const {
  const Lock lock(mutex_);
  for (const Entry& entry : entries_)
    if (entry.key == key && entry.fileBytes == fileBytes) return entry.encoded;
  return nullptr;
}

void EncodedAttachmentCache::Store(const Key& key, std::string_view fileBytes, std::string encoded) {
  const Lock lock(mutex_);
  // Goes before the size check so the replaced bytes do not count; the path loses its old entry
  // even when the new one does not fit.
  std::erase_if(entries_, [&](const Entry& e) { return e.key.path == key.path; });
  if (BytesHeld() + fileBytes.size() + encoded.size() > limitBytes_) return;
  entries_.push_back({key, std::string(fileBytes), std::make_shared<const std::string>(std::move(encoded))});
}

std::size_t EncodedAttachmentCache::Bytes() const {
  const Lock lock(mutex_);
  return BytesHeld();
}

// Takes no lock itself, because Store and Bytes call it with the non-recursive mutex already held.
std::size_t EncodedAttachmentCache::BytesHeld() const {
  std::size_t bytes = 0;
  for (const Entry& entry : entries_) bytes += entry.Bytes();
  return bytes;
}
