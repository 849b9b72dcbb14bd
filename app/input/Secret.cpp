#include "app/input/Secret.h"

#include <algorithm>

#include <openssl/crypto.h>

namespace {
constexpr std::size_t kInitialCapacity = 256;  // beyond the short-string buffer: on the heap
}

Secret::Secret() { text_.reserve(kInitialCapacity); }

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Wipe();
    text_.swap(other.text_);
  }
  return *this;
}

void Secret::Append(std::string_view text) {
  if (text_.size() + text.size() > text_.capacity()) {
    std::string larger;
    larger.reserve(2 * (text_.size() + text.size()));
    larger = text_;
    Wipe();
    text_.swap(larger);
  }
  text_.append(text);
}

void Secret::DropTrailingCR() {
  if (!text_.empty() && text_.back() == '\r') {
    text_.back() = '\0';
    text_.pop_back();
  }
}

void Secret::DropByteOrderMark() {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (!text_.starts_with(kMark)) return;
  std::fill_n(text_.begin(), kMark.size(), '\0');  // no copy of the secret's first bytes is left behind
  text_.erase(0, kMark.size());
}

void Secret::Wipe() {
  // Growth may have left old copies behind; the capacity as it stands is what is overwritten.
  text_.resize(text_.capacity());
  OPENSSL_cleanse(text_.data(), text_.size());
  text_.clear();
}

void WipeString(std::string& text) {
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}
