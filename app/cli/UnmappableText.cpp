#include "app/cli/UnmappableText.h"

#include <algorithm>
#include <string>

#include "app/input/RunInput.h"
#include "app/page/PageCharset.h"
#include "app/page/UnmappableCharacters.h"
#include "platform/Exception.h"
#include "platform/Locale.h"

namespace {

constexpr std::string_view kReplacement = "?";

// "the subject has "😀" (U+1F600) and "☕" (U+2615), which Big5 cannot hold", or empty.
std::string FieldNote(std::string_view field, const std::vector<UnmappableCharacter>& found,
                      const std::string& codePage) {
  if (found.empty()) return {};
  std::string note = "the " + std::string(field) + " has ";
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0) note += i + 1 == found.size() ? " and " : ", ";
    note += "\"" + found[i].written + "\" (" + CodePointName(found[i].code) + ")";
  }
  return note + ", which " + codePage + " cannot hold";
}

std::vector<UnmappableCharacter> PageCharacters(const TStringList& lines, const std::string& codePage) {
  std::vector<UnmappableCharacter> found;
  for (const std::string& line : lines)
    for (UnmappableCharacter& c : UnmappableCharacters(line, codePage))
      if (std::none_of(found.begin(), found.end(), [&](const auto& seen) { return seen.code == c.code; }))
        found.push_back(std::move(c));
  return found;
}

}  // namespace

void KeepToTheCodePages(SendRunInput& input, bool replace) {
  const std::string& codePage = RecordedLocale().codePage;
  const std::string pageCodePage = PageCharset(input.pageLines);
  if (replace) {
    input.subject = ReplaceUnmappable(input.subject, codePage, kReplacement);
    input.sender = ReplaceUnmappable(input.sender, codePage, kReplacement);
    TStringList page;
    for (const std::string& line : input.pageLines) page.Add(ReplaceUnmappable(line, pageCodePage, kReplacement));
    input.pageLines = std::move(page);
    return;
  }
  std::string notes;
  for (const std::string& note : {FieldNote("subject", UnmappableCharacters(input.subject, codePage), codePage),
                                  FieldNote("sender", UnmappableCharacters(input.sender, codePage), codePage),
                                  FieldNote("page", PageCharacters(input.pageLines, pageCodePage), pageCodePage)})
    if (!note.empty()) notes += (notes.empty() ? "" : "; ") + note;
  if (notes.empty()) return;
  throw Exception(notes + "; write them in that code page, or pass " + ReplaceUnmappableOption +
                  " to send each as \"" + std::string(kReplacement) + "\"");
}
