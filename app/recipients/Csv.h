#pragma once
// CSV as RFC 4180 has it, the format of the journal and of an address list: fields separated by
// commas, records ended by CR LF, a field holding a comma, a double quote, CR or LF enclosed in
// double quotes with each of its double quotes doubled.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Appends `fields` as one record (with its CR LF) to `out`.
void AppendCsvRecord(std::string& out, const std::vector<std::string_view>& fields);

// Reads records from text handed over in pieces of any size, calling back once per complete
// record. A record that the text ends inside of is not complete and never called back. A bare LF
// ends a record too, and a double quote opens a quoted stretch wherever it stands outside one, as
// the address lists have always been read (a"b,c"d is one field, ab,cd).
class TCsvReader {
public:
  using OnRecord = std::function<void(const std::vector<std::string>& fields)>;
  explicit TCsvReader(OnRecord onRecord) : onRecord_(std::move(onRecord)) {}
  void Feed(std::string_view text);
  // Bytes of the text fed so far that complete records hold (where an unfinished one starts).
  std::size_t CompleteBytes() const { return completeBytes_; }
  // Whether the text fed so far ends inside a record (for text fed with every line's end: inside
  // a quote never closed).
  bool Unfinished() const { return completeBytes_ != fed_; }
  // The line (from 1, LF ending each) where the record being read begins; inside the call back,
  // where the record called back begins.
  std::size_t RecordLine() const { return recordLine_; }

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
  std::size_t lineFeeds_ = 0;
  std::size_t recordLine_ = 1;
};
