#pragma once
// The journal's file format, CSV as RFC 4180 has it: fields separated by commas, records ended by
// CR LF, a field holding a comma, a double quote, CR or LF enclosed in double quotes with each of
// its double quotes doubled.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Appends `fields` as one record (with its CR LF) to `out`.
void AppendCsvRecord(std::string& out, const std::vector<std::string_view>& fields);

// Reads records from text handed over in pieces of any size, calling back once per complete
// record. A record that the text ends inside of is not complete and never called back.
class TCsvReader {
public:
  using OnRecord = std::function<void(const std::vector<std::string>& fields)>;
  explicit TCsvReader(OnRecord onRecord) : onRecord_(std::move(onRecord)) {}
  void Feed(std::string_view text);
  // Bytes of the text fed so far that complete records hold (where an unfinished one starts).
  std::size_t CompleteBytes() const { return completeBytes_; }

private:
  void EndField();
  void EndRecord();

  OnRecord onRecord_;
  std::vector<std::string> fields_;
  std::string field_;
  bool quoted_ = false;       // inside a quoted field
  bool quoteSeen_ = false;    // a quote inside a quoted field: closes it unless another follows
  bool afterCR_ = false;      // a CR outside quotes: the LF that follows ends the record
  std::size_t fed_ = 0;
  std::size_t completeBytes_ = 0;
};
