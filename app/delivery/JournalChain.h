#pragma once
// The journal's last column, "chain": each row's value is a digest of the value of the row before
// it and of the row's own fields, so that a row removed or changed by hand breaks the chain at that
// row or the one after it. It is no signature (anyone may compute it again); it makes an edit that
// would send a mail twice show. Rows removed from the end leave no trace in it.
#include <string>
#include <string_view>
#include <vector>

class TJournalChain {
public:
  // The value of a row with `fields` (all but the chain column) following the rows so far; the
  // next row follows this one.
  const std::string& Next(const std::vector<std::string_view>& fields);

private:
  std::string last_;  // the last row's value; empty before the first row
};
