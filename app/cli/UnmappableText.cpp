/*
 * Holds the texts of a run against their code pages: the subject and the sender against the
 * recorded locale's, the page against its own charset. KeepToTheCodePages either rewrites the
 * input in place or gathers what FieldNote says of each field and throws it as one message.
 * FieldNote sorts the characters by cause and leaves their wording to Named.
 */
#include "app/cli/UnmappableText.h"

#include <string>

#include "app/input/RunInput.h"
#include "app/page/PageCharset.h"
#include "app/page/UnmappableCharacters.h"
#include "platform/Exception.h"
#include "platform/Locale.h"

namespace {

constexpr std::string_view kReplacement = "?";

// ""😀" (U+1F600) and "☕" (U+2615)".
std::string Named(const std::vector<UnmappableCharacter>& characters) {
  std::string names;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    // Three characters read as A, B and C; two have only the "and" between them.
    if (i > 0) names += i + 1 == characters.size() ? " and " : ", ";
    names += "\"" + characters[i].written + "\" (" + CodePointName(characters[i].code) + ")";
  }
  return names;
}

// "the subject has "😀" (U+1F600), which Big5 cannot hold", or empty. A character the code page
// has, written in UTF-8 all the same, is named for what it is: "新" in a Big5 subject.
std::string FieldNote(std::string_view field, const std::vector<UnmappableCharacter>& found,
                      const CodePageCharacters& characters, const std::string& codePage) {
  if (found.empty()) return {};
  // Each character is tested again on its own: if the code page can write it, only its UTF-8 form
  // was the trouble. With both kinds present, the two parts are joined by ", and ".
  std::vector<UnmappableCharacter> inUtf8, unheld;
  for (const UnmappableCharacter& c : found)
    (characters.Unwritable(std::u32string(1, c.code)).empty() ? inUtf8 : unheld).push_back(c);
  std::string note = "the " + std::string(field) + " has ";
  if (!inUtf8.empty()) note += Named(inUtf8) + " written in UTF-8, not in " + codePage;
  if (!inUtf8.empty() && !unheld.empty()) note += ", and ";
  if (!unheld.empty()) note += Named(unheld) + ", which " + codePage + " cannot hold";
  return note;
}

}  // namespace

void KeepToTheCodePages(SendRunInput& input, bool replace) {
  const std::string& codePage = RecordedLocale().codePage;
  const std::string pageCodePage = PageCharset(input.pageLines);
  const CodePageCharacters texts(codePage), page(pageCodePage);
  if (replace) {
    input.subject = texts.Replaced(input.subject, kReplacement);
    input.sender = texts.Replaced(input.sender, kReplacement);
    // Built aside, since the loop is still reading the old lines, and moved in once complete.
    TStringList replaced;
    for (const std::string& line : input.pageLines) replaced.Add(page.Replaced(line, kReplacement));
    input.pageLines = std::move(replaced);
    return;
  }
  std::string notes;
  // The notes for all the fields are made before the first is used, so one refusal names
  // everything there is to change.
  for (const std::string& note : {FieldNote("subject", texts.Unmappable(input.subject), texts, codePage),
                                  FieldNote("sender", texts.Unmappable(input.sender), texts, codePage),
                                  FieldNote("page", page.Unmappable(input.pageLines), page, pageCodePage)})
    if (!note.empty()) notes += (notes.empty() ? "" : "; ") + note;
  if (notes.empty()) return;
  throw Exception(notes + "; write them in that code page, or pass " + ReplaceUnmappableOption +
                  " to send each as \"" + std::string(kReplacement) + "\"");
}
