#pragma once
// The address lines a campaign goes through, read in order as often as the run needs, so that a
// list of any length can come straight from its file instead of being held whole in memory.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/StringList.h"

class TAddressList {
public:
  // Told each line with its index (from 0); returning false stops the pass.
  using OnLine = std::function<bool(std::size_t index, std::string_view line)>;
  virtual ~TAddressList() = default;
  virtual void ForEach(const OnLine& onLine) const = 0;
};

// Lines already in memory (the window's memo, tests).
class TStringListAddresses : public TAddressList {
public:
  explicit TStringListAddresses(const TStringList& lines) : lines_(lines) {}
  void ForEach(const OnLine& onLine) const override;

private:
  const TStringList& lines_;
};

// The lines of a file by the memo's rules (MemoText.h), read anew on each pass.
class TAddressFile : public TAddressList {
public:
  // Opens the file; one that cannot be opened fails with EFOpenError "Cannot open file %s".
  explicit TAddressFile(std::string path);
  ~TAddressFile() override;
  TAddressFile(const TAddressFile&) = delete;
  TAddressFile& operator=(const TAddressFile&) = delete;
  // A read error fails with EReadError.
  void ForEach(const OnLine& onLine) const override;

private:
  std::string path_;
  int fd_ = -1;
};
