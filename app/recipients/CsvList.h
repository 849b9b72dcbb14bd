#pragma once
// An address list as CSV (RFC 4180): a header row naming the columns, then one row per recipient.
// Fields are separated by commas; a field in double quotes may hold commas, line breaks and "" for
// a quote.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/StringList.h"

inline constexpr std::string_view SCsvNoAddressColumn = "The list has no address column '%s'; its columns are: %s";
inline constexpr std::string_view SCsvEmpty = "The list has no header row naming its columns";
inline constexpr std::string_view SCsvOpenQuote = "The list's line %s opens a quote that is never closed";
inline constexpr std::string_view SCsvTooManyFields = "The list's line %s has %s fields, more than the %s columns of its header";
inline constexpr std::string_view SCsvTooFewFields = "The list's line %s has %s, fewer than the %s columns of its header";
inline constexpr std::string_view SCsvColumnTwice = "The list's header names the column '%s' twice";

class ECsvListError : public Exception {
public:
  using Exception::Exception;
};

struct CsvRow {
  std::size_t line = 0;             // 1-based line of the list where the row begins
  std::vector<std::string> values;  // one per column (all empty for a blank line)
};

class CsvList {
public:
  // Reads the memo lines of a CSV file (TCsvReader, each line ended by CR LF); `addressColumn`
  // names the address column (without regard to the case of ASCII letters, blanks around a name
  // ignored). Lines before the header row that hold no text are passed over; later ones are rows
  // without an address. Fails with ECsvListError for a list without a header row or without that
  // column, a header naming a column twice, a quote never closed, or a row with more non-empty
  // fields or fewer fields than the header has columns.
  CsvList(const TStringList& lines, std::string_view addressColumn);

  const std::vector<std::string>& Columns() const { return columns_; }
  const std::vector<CsvRow>& Rows() const { return rows_; }
  std::size_t AddressColumn() const { return addressColumn_; }
  // The column of that name (as the address column is matched); none when the list has no such.
  std::optional<std::size_t> FindColumn(std::string_view name) const;

private:
  void TakeHeader(std::vector<std::string> names, std::string_view addressColumn);
  void TakeRow(std::vector<std::string> values, std::size_t line);

  std::vector<std::string> columns_;
  std::vector<CsvRow> rows_;
  std::size_t addressColumn_ = 0;
};
