// SetHeader, FoldHeaderLine and HeaderValue on a header list that already holds a few lines.
// Input: a byte for the recorded code page (single-byte, Big5, Shift_JIS: a lead byte takes the
// byte after it along, so a blank there is no break point), the lines already in the list, the
// header name and its value.
//
// Values with CR or LF in them are outside the contract: the lines of a string list hold no line
// ends, and a CR LF followed by a blank or tab in a value is taken for a fold already made. They
// are removed from the input, as are names that are not header names (a name is printable ASCII
// without ":" -- a blank or a colon in it would change where the reading finds it).
//
// Invariants:
// - the folded form of "name: value" starts with "name:" and every line after the first starts
//   with a blank or a tab (an empty line would end the header block); a line of 79 characters or
//   fewer is never folded;
// - after SetHeader the header's lines in the list are exactly its folded lines, at the place of
//   the first header of that name (or at the end), with no continuation line left after them;
// - HeaderValue gives the value back modulo the trimming of blanks that the reading does: the
//   value's leading and trailing characters of code 32 or less are gone, and a run of such
//   characters where a line was folded reads back as one blank; everything else is unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "message/IdHeaderList.h"
#include "platform/TextUtils.h"

namespace {

std::string WithoutLineEnds(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

std::string HeaderName(std::string text) {
  std::erase_if(text, [](char c) { return c <= ' ' || c > '~' || c == ':'; });
  return text.empty() ? "X" : text;
}

std::size_t RunEnd(std::string_view text, std::size_t from, bool blanks) {
  while (from < text.size() && IsTrimmable(text[from]) == blanks) ++from;
  return from;
}

// Whether `read` is `value` (trimmed) with some of its runs of characters of code 32 or less read
// as one blank.
bool SameModuloFolding(std::string_view value, std::string_view read) {
  std::size_t v = 0, r = 0;
  while (v < value.size() && r < read.size()) {
    const bool blanks = IsTrimmable(value[v]);
    if (blanks != IsTrimmable(read[r])) return false;
    const std::size_t vEnd = RunEnd(value, v, blanks), rEnd = RunEnd(read, r, blanks);
    const std::string_view valueRun = value.substr(v, vEnd - v), readRun = read.substr(r, rEnd - r);
    if (readRun != valueRun && !(blanks && readRun == " ")) return false;
    v = vEnd;
    r = rEnd;
  }
  return v == value.size() && r == read.size();
}

void CheckFolding(const TStringList& folded, std::string_view name, std::string_view line) {
  FUZZ_CHECK(!folded.Empty(), "a header line folds into at least one line");
  FUZZ_CHECK(folded[0].starts_with(std::string(name) + ":"), "the first folded line holds the name");
  for (std::size_t i = 1; i < folded.Count(); ++i)
    FUZZ_CHECK(IsContinuationLine(folded[i]), "no folded line but the first starts without a blank or tab");
  if (line.size() <= 79) FUZZ_CHECK(folded.Count() == 1, "a line of 79 characters or fewer is not folded");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz::SelectLocale(input.ConsumeIntegral<std::uint8_t>(), fuzz::kSearchLocales);
  TIdHeaderList list;
  for (int lines = input.ConsumeIntegralInRange(0, 4); lines > 0; --lines)
    list.Add(WithoutLineEnds(input.ConsumeRandomLengthString(120)));
  const std::string name = HeaderName(input.ConsumeRandomLengthString(40));
  const std::string value = WithoutLineEnds(input.ConsumeRemainingBytesAsString());

  const std::string line = name + std::string(TIdHeaderList::NameSeparator) + value;
  const TStringList folded = list.FoldHeaderLine(line);
  CheckFolding(folded, name, line);

  const TIdHeaderList before = list;
  const std::size_t found = list.FindHeader(name);
  list.SetHeader(name, value);
  if (value.empty()) {
    if (found == std::string::npos) FUZZ_CHECK(list == before, "removing an absent header changes nothing");
    return 0;
  }

  const std::size_t index = list.FindHeader(name);
  FUZZ_CHECK(index == (found == std::string::npos ? before.Count() : found), "the header keeps its place");
  FUZZ_CHECK(index + folded.Count() <= list.Count(), "the folded lines are in the list");
  for (std::size_t i = 0; i < folded.Count(); ++i)
    FUZZ_CHECK(list[index + i] == folded[i], "the list holds the folded lines");
  const std::size_t after = index + folded.Count();
  FUZZ_CHECK(after == list.Count() || !IsContinuationLine(list[after]), "no old continuation line is left");

  FUZZ_CHECK(SameModuloFolding(Trim(value), list.HeaderValue(name)), "reading back gives the value");
  return 0;
}
