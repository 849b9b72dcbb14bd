#include <gtest/gtest.h>

#include <string>

#include "message/IdHeaderList.h"

// Found by fuzz/HeaderListFuzzer (fuzz/corpus/HeaderListFuzzer/regression-empty-continuation-line):
// a folded piece made only of characters of code 32 or less used to become an empty line, which
// ends the header block of a mail and cut the header's value short.
TEST(HeaderFoldRegression, ControlCharactersNeverMakeAnEmptyFoldedLine) {
  const std::string value = "x " + std::string(90, '\x01') + " yz";
  TIdHeaderList headers;
  const TStringList folded = headers.FoldHeaderLine("X: " + value);
  for (std::size_t i = 1; i < folded.Count(); ++i) EXPECT_TRUE(IsContinuationLine(folded[i])) << "line " << i;

  headers.SetHeader("X", value);
  headers.SetHeader("Y", "after");
  EXPECT_EQ(headers.HeaderValue("X"), "x yz");
  EXPECT_EQ(headers.HeaderValue("Y"), "after");
}
