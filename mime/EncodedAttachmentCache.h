#pragma once
// The encoded text of attachment files, kept from one message to the next: a run sends the same
// images in every mail, and encoding them is most of the work of writing one. An entry serves only
// a file of the same path whose bytes, read again for every message, are the very bytes it was made
// from, under the same content type and transfer encoding: a file changed during the run is encoded
// anew, however quickly it changed. The cache holds at most `limitBytes` of file and encoded bytes
// together; a larger file is not read whole but streamed as before, so a huge image never becomes a
// huge cache. The connections of one run send the same images, so their writers share one cache:
// it may be used from several threads at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class EncodedAttachmentCache {
public:
  struct Key {
    std::string path;
    std::string contentType;
    std::string transfer;

    bool operator==(const Key&) const = default;
  };

  explicit EncodedAttachmentCache(std::size_t limitBytes) : limitBytes_(limitBytes) {}

  // Whether a file of `fileSize` bytes and its encoded text may be held: only such a file is read
  // whole and looked up. The encoded text is taken to be at most three times the file (quoted-printable
  // at its worst; base64 is 4/3).
  bool MayHold(std::int64_t fileSize) const;
  // The encoded text of `fileBytes` stored under `key`, or nullptr. The text stays as it is for as
  // long as it is held, whatever is stored meanwhile.
  std::shared_ptr<const std::string> Find(const Key& key, std::string_view fileBytes) const;
  // Keeps a copy of the file's bytes and the encoded text in place of any entry of the same path,
  // when they fit beside the others.
  void Store(const Key& key, std::string_view fileBytes, std::string encoded);
  // The bytes held, file and encoded bytes together.
  std::size_t Bytes() const;

private:
  struct Entry {
    Key key;
    std::string fileBytes;
    std::shared_ptr<const std::string> encoded;
    std::size_t Bytes() const { return fileBytes.size() + encoded->size(); }
  };
  using Lock = std::lock_guard<std::mutex>;

  std::size_t BytesHeld() const;  // with mutex_ held

  const std::size_t limitBytes_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // a page has a handful of images: a list searched in order will do
};
