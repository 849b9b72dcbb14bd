/*
 * Writes CSV records and reads them back one character at a time. The reader's state lives in its
 * members, so a doubled quote or a CR LF may be split between two Feed calls.
 */
#include "app/recipients/Csv.h"

void AppendCsvRecord(std::string& out, const std::vector<std::string_view>& fields) {
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) out += ',';
    first = false;
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
      out += field;
      continue;
    }
    out += '"';
    for (const char c : field) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
}

void TCsvReader::Feed(std::string_view text) {
  for (const char c : text) {
    ++fed_;
    if (c == '\n') ++lineFeeds_;
    // A quote inside quotes is settled by the next character: "a""b" gives a"b, while "a", ends
    // the field at the comma.
    if (quoteSeen_) {
      quoteSeen_ = false;
      if (c == '"') {
        field_ += '"';
        continue;
      }
      quoted_ = false;  // that quote closed the field; this character follows it
    }
    if (quoted_) {
      if (c == '"') quoteSeen_ = true;
      else field_ += c;
      continue;
    }
    if (afterCR_) {
      afterCR_ = false;
      if (c == '\n') {
        EndRecord();
        continue;
      }
      // The CR ended no record, so it goes back into the field before this character is handled.
      field_ += '\r';
    }
    switch (c) {
      case '"': quoted_ = true; break;
      case ',': EndField(); break;
      case '\r': afterCR_ = true; break;
      case '\n': EndRecord(); break;  // a bare LF ends a record too
      default: field_ += c;
    }
  }
}

void TCsvReader::EndField() {
  fields_.push_back(std::move(field_));
  field_.clear();
}

void TCsvReader::EndRecord() {
  EndField();
  onRecord_(fields_);
  fields_.clear();
  // Moved on only after the callback, which thus still sees where its own record starts.
  completeBytes_ = fed_;
  recordLine_ = lineFeeds_ + 1;
}
