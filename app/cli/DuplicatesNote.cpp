#include "app/cli/DuplicatesNote.h"

#include "app/input/RunInput.h"
#include "app/recipients/RecipientList.h"
#include "app/suppression/Duplicates.h"

namespace {

// The list's entries under the line where each begins (a CSV row's own line in the file).
class RecipientLines : public TAddressList {
public:
  explicit RecipientLines(const RecipientList& list) : list_(list) {}
  void ForEach(const OnLine& onLine) const override {
    for (std::size_t entry = 0; entry < list_.Count(); ++entry) {
      const std::size_t index = list_.Csv() ? list_.Csv()->Rows()[entry].line - 1 : entry;
      if (!onLine(index, list_.AddressText(entry))) return;
    }
  }

private:
  const RecipientList& list_;
};

}  // namespace

void NoteDuplicates(const TAddressList& list, bool skipping, std::ostream& err) {
  const std::string note = DuplicatesNote(FindDuplicates(list));
  if (note.empty()) return;
  err.clear();
  err << "corvane send: note: " << note
      << (skipping ? "; each goes to its first line only\n" : "; each line gets the mail (--skip-duplicates sends it once)\n");
  err.clear();  // a note that could not be written changes nothing about the run
}

void NoteDuplicates(const SendRunInput& input, std::ostream& err) {
  try {
    const RecipientList list(input.addressLines, input.mail.listFormat, input.mail.addressColumn);
    NoteDuplicates(RecipientLines(list), false, err);
  } catch (const std::exception&) {
    // Refused by the run itself, before it connects.
  }
}
