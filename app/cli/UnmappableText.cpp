/*
 * Checks the subject, sender and page lines of a run's input for characters their code page cannot
 * hold. Subject and sender are measured against the recorded locale's code page, the page against
 * the one PageCharset finds from its own lines. With `replace` the input is rewritten in place and
 * nothing is reported; without it the input stays as it was, and one exception names the
 * characters of all three fields together.
 */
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
    // With three finds, i = 1 puts ", " and i = 2, the last, puts " and ".
    if (i > 0) note += i + 1 == found.size() ? " and " : ", ";
    note += "\"" + found[i].written + "\" (" + CodePointName(found[i].code) + ")";
  }
  return note + ", which " + codePage + " cannot hold";
}

// Keeps one entry per code point, in the order first met, so a character repeated over many lines
// is named once in the message.
std::vector<UnmappableCharacter> PageCharacters(const TStringList& lines, const CodePageCharacters& characters) {
  std::vector<UnmappableCharacter> found;
  for (const std::string& line : lines)
    for (UnmappableCharacter& c : characters.Unmappable(line))
      if (std::none_of(found.begin(), found.end(), [&](const auto& seen) { return seen.code == c.code; }))
        found.push_back(std::move(c));
  return found;
}

}  // namespace

void KeepToTheCodePages(SendRunInput& input, bool replace) {
  const std::string& codePage = RecordedLocale().codePage;
  const std::string pageCodePage = PageCharset(input.pageLines);
  const CodePageCharacters texts(codePage), page(pageCodePage);
  if (replace) {
    input.subject = texts.Replaced(input.subject, kReplacement);
    input.sender = texts.Replaced(input.sender, kReplacement);
    TStringList replaced;
    for (const std::string& line : input.pageLines) replaced.Add(page.Replaced(line, kReplacement));
    input.pageLines = std::move(replaced);
    return;
  }
  std::string notes;
  // A field without such characters yields an empty note and is skipped, so "; " stands only
  // between real notes.
  for (const std::string& note : {FieldNote("subject", texts.Unmappable(input.subject), codePage),
                                  FieldNote("sender", texts.Unmappable(input.sender), codePage),
                                  FieldNote("page", PageCharacters(input.pageLines, page), pageCodePage)})
    if (!note.empty()) notes += (notes.empty() ? "" : "; ") + note;
  if (notes.empty()) return;
  throw Exception(notes + "; write them in that code page, or pass " + ReplaceUnmappableOption +
                  " to send each as \"" + std::string(kReplacement) + "\"");
}
