/*
 * Rewrites a page so that its local images can go along with it. The lines are joined into one
 * buffer, the image references come back as byte ranges in page order, and a single pass copies
 * the bytes between them and puts a cid: URL in place of each local image. A file is checked and
 * sniffed when first met; later references to it share its entry. The first reference that fails
 * ends the pass with an exception, so no partly rewritten page is returned.
 */
#include "app/page/HtmlImages.h"

#include <cstdint>
#include <filesystem>
#include <map>

#include "app/page/HtmlImageReferences.h"
#include "app/page/ImageType.h"
#include "app/page/ImageUrl.h"
#include "app/page/PageFolder.h"
#include "app/page/PageText.h"
#include "platform/Exception.h"
#include "platform/PlatformMessages.h"
#include "platform/Stream.h"

namespace fs = std::filesystem;

namespace {

// Four hex digits that tell the images of different files apart beyond their number.
std::string ShortHash(std::string_view text) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  // Only the low 16 bits are written, highest digit first: a hash ending in hex 3f9c gives "3f9c".
  for (int shift = 12; shift >= 0; shift -= 4) digits += kHex[(hash >> shift) & 15];
  return digits;
}

std::string ReadFirstBytes(const fs::path& file) {
  TFileStream stream(file.string(), TFileStream::Mode::OpenRead);
  std::string bytes(ImageSniffLength, '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so it repeats until the buffer is full or the
  // file ends; a short file yields a short string.
  while (got < bytes.size()) {
    const std::size_t read = stream.Read(bytes.data() + got, bytes.size() - got);
    if (read == 0) break;
    got += read;
  }
  bytes.resize(got);
  return bytes;
}

class THtmlImageInliner {
public:
  THtmlImageInliner(std::string_view page, const std::string& pageFolder, bool allowOutside)
      : page_(page), lines_(page), folder_(pageFolder), allowOutside_(allowOutside) {}

  THtmlInlinedPage Run() {
    std::string rewritten;
    rewritten.reserve(page_.size());
    // End of the last range replaced. With a reference at offset 10 of length 5, bytes 0 to 9 are
    // copied, the cid: URL follows and copying resumes at 15.
    std::size_t copied = 0;
    for (const THtmlImageReference& reference : FindHtmlImageReferences(page_)) {
      if (!IsLocalUrl(reference.url) || !HasImageExtension(LocalUrlPath(reference.url))) continue;
      const TInlineImage& image = ImageFor(reference);
      rewritten.append(page_, copied, reference.offset - copied);
      rewritten += "cid:";
      rewritten += image.contentId;
      copied = reference.offset + reference.length;
    }
    rewritten.append(page_, copied);
    // Moves the images out, so an object serves one run.
    return {SplitPageText(rewritten), std::move(images_)};
  }

private:
  // The returned reference points into `images_` and holds only until the next call, which may
  // grow the vector.
  const TInlineImage& ImageFor(const THtmlImageReference& reference) {
    const std::string line = std::to_string(lines_.LineOf(reference.offset));
    const std::string written(page_.substr(reference.offset, reference.length));
    const fs::path located = folder_.Locate(LocalUrlPath(reference.url));
    std::error_code error;
    if (!fs::exists(located, error)) throw Exception(Format(SImageNotFound, {line, written}));
    // Comes before the lookup of known files, so each reference is checked by its own path.
    if (!allowOutside_ && !folder_.Contains(located)) throw Exception(Format(SImageOutsideFolder, {line, written}));
    // The canonical path is the key: different spellings of a path, or a symbolic link and its
    // target, become one part.
    const fs::path file = fs::canonical(located, error);
    if (error) throw Exception(Format(SImageUnreadable, {line, written}));
    if (const auto known = indexOfFile_.find(file); known != indexOfFile_.end()) return images_[known->second];

    if (!fs::is_regular_file(file, error)) throw Exception(Format(SNotAnImage, {line, written}));
    std::string firstBytes;
    try {
      firstBytes = ReadFirstBytes(file);
    } catch (const EStreamError&) {
      throw Exception(Format(SImageUnreadable, {line, written}));
    }
    const auto type = SniffImageType(firstBytes);
    if (!type) throw Exception(Format(SNotAnImage, {line, written}));
    const std::size_t number = images_.size() + 1;
    images_.push_back({file.string(), located.filename().string(), *type,
                       "img" + std::to_string(number) + "." + ShortHash(file.string()) + "@corvane"});
    indexOfFile_.emplace(file, images_.size() - 1);
    return images_.back();
  }

  std::string_view page_;
  TLineStarts lines_;
  TPageFolder folder_;
  bool allowOutside_;
  std::vector<TInlineImage> images_;
  std::map<fs::path, std::size_t> indexOfFile_;
};

}  // namespace

THtmlInlinedPage InlineHtmlImages(const TStringList& pageLines, const std::string& pageFolder, bool allowOutside) {
  if (pageLines.Count() == 0) return {};
  const std::string page = JoinPageLines(pageLines);
  return THtmlImageInliner(page, pageFolder, allowOutside).Run();
}
