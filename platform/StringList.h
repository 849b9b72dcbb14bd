#pragma once
// The platform's string list: ordered text lines, duplicates allowed, unsorted, 0-based.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TStringList {
public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}
  virtual ~TStringList() = default;
  TStringList(const TStringList&) = default;
  TStringList& operator=(const TStringList&) = default;

  std::size_t Count() const { return lines_.size(); }
  bool Empty() const { return lines_.empty(); }
  const std::string& operator[](std::size_t index) const { return lines_.at(index); }
  const std::string& Strings(std::size_t index) const { return lines_.at(index); }

  std::size_t Add(std::string line);  // returns the new line's index
  void Insert(std::size_t index, std::string line);
  void Put(std::size_t index, std::string line);
  void Delete(std::size_t index);
  void Clear() { lines_.clear(); }
  void Assign(const TStringList& source);      // replaces the lines by a copy of source's
  void AddStrings(const TStringList& source);  // appends source's lines

  // Every line followed by CR LF.
  std::string Text() const;

  const std::vector<std::string>& Lines() const { return lines_; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }
  bool operator==(const TStringList& other) const { return lines_ == other.lines_; }

private:
  std::vector<std::string> lines_;
};
