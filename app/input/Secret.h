#pragma once
// A password or token held in memory: never copied, overwritten (OPENSSL_cleanse, which the
// compiler cannot drop) when it goes. Its storage is on the heap from the start, so a move hands
// over the bytes without leaving a copy in the old object.
#include <string>
#include <string_view>

class Secret {
public:
  Secret();
  ~Secret() { Wipe(); }
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view View() const { return text_; }
  bool Empty() const { return text_.empty(); }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  // Grows into fresh storage and wipes the old, so no copy is left where it was.
  void Append(std::string_view text);
  // Drops a trailing CR, as a line read from a file written on Windows ends.
  void DropTrailingCR();
  // Drops a UTF-8 byte-order mark at the start, as editors on Windows write one before the text.
  void DropByteOrderMark();
  void Wipe();

private:
  std::string text_;
};

// Overwrites `text` in place and empties it.
void WipeString(std::string& text);
