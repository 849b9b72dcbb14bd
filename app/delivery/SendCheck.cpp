/*
 * Checks a run's mail and list without connecting and collects what it finds, sorted by severity.
 * CheckSend goes through the list, the page, the built message and the settings; CheckContent
 * covers only the page and the message's images and attachments. Both pass one Findings object
 * through the Check functions, so findings made before an exception are kept. FirstMail writes a
 * single mail by the same steps as CheckSizes: recipients, merge, preparation, writing.
 * CheckExitStatus reduces the findings to a number.
 */
#include "app/delivery/SendCheck.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "app/delivery/MailMerge.h"
#include "app/page/BuildMessage.h"
#include "app/page/ImageDimensions.h"
#include "app/page/ImagesOutsideFolder.h"
#include "app/page/InlineImages.h"
#include "app/page/MissedImages.h"
#include "app/page/PageFindings.h"
#include "app/page/Preflight.h"
#include "app/recipients/EnvelopeAddress.h"
#include "app/recipients/RecipientList.h"
#include "app/input/WorkingFolder.h"
#include "mime/MessagePreparation.h"
#include "mime/MessageWriter.h"
#include "platform/CountingSink.h"
#include "platform/Stream.h"
#include "platform/StringSink.h"
#include "platform/TextUtils.h"

namespace {

using enum CheckSeverity;

class Findings {
public:
  void Add(CheckSeverity severity, std::string text, std::string remedy = {}) {
    list_.push_back({severity, std::move(text), std::move(remedy)});
  }
  // Callable only on an rvalue, because it gives the list away and leaves the object spent.
  std::vector<CheckFinding> Sorted() && {
    // The comparison relies on CheckSeverity being declared from mildest to worst; a stable sort
    // keeps the order of discovery within one severity.
    std::stable_sort(list_.begin(), list_.end(),
                     [](const CheckFinding& a, const CheckFinding& b) { return a.severity > b.severity; });
    return std::move(list_);
  }

private:
  std::vector<CheckFinding> list_;
};

// Changes unit only from 10 of the larger one on, so that the whole-number division keeps at least
// two digits: 10239 stays "10239 bytes", 10240 becomes "10 KB".
std::string Bytes(std::uint64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes / (1024 * 1024)) + " MB";
}

void CheckPage(const SendRunInput& input, Findings& findings) {
  std::uint64_t htmlBytes = 0;
  // The 2 is the CRLF that ends each line in a mail.
  for (const std::string& line : input.pageLines) htmlBytes += line.size() + 2;
  if (htmlBytes > ClippedHtmlBytes)
    findings.Add(Warning, "the page is " + Bytes(htmlBytes) + " of HTML: Gmail clips a mail's HTML past about " +
                              Bytes(ClippedHtmlBytes) + " and hides the rest (the unsubscribe link at its foot too)");
  const PageFindings page = FindPageFindings(input.pageLines);
  for (const std::string& image : page.imagesWithoutAlt)
    findings.Add(Warning, "the image " + (image.empty() ? std::string("without src") : "'" + image + "'") +
                              " has no alt text: readers who block images see nothing in its place");
  for (const std::string& link : page.localLinks)
    findings.Add(Error, "the link '" + link + "' points at a file on this machine, which no reader can open");
}

// The classic rules' blind spots and the files they send from outside the page's folder, as the
// run warns of them.
void CheckClassicImages(const SendRunInput& input, Findings& findings) {
  if (input.inlineImages != InlineImageMode::Classic) return;
  const TStringList extensions = BuildImageExtensions();
  for (const TMissedImage& image : FindMissedImages(input.pageLines, input.pageFolder, extensions))
    findings.Add(Warning, DescribeMissedImage(image) + " will show as a broken image", "--inline-images html");
  for (const TOutsideImage& image : FindImagesOutsideFolder(input.pageLines, input.pageFolder, extensions))
    findings.Add(Warning, DescribeOutsideImage(image) + ", outside the page's folder: every mail carries it");
}

// The image's first bytes, enough for its dimensions.
std::string ImageHeader(const std::string& path) {
  TFileStream file(path, TFileStream::Mode::OpenRegular);
  // Taking the smaller of the two lengths keeps ReadBuffer from asking for more than a short file
  // holds.
  std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(file.Size(), ImageDimensionsLength)), '\0');
  file.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

void CheckImages(const TIdMessage& message, Findings& findings) {
  for (std::size_t i = 0; i < message.Parts().Count(); ++i) {
    const auto* part = dynamic_cast<const TIdAttachment*>(&message.Parts()[i]);
    // Parts that are not attachments, such as the text, have no file to measure.
    if (part == nullptr) continue;
    std::error_code failed;
    // This overload reports failure through `failed` instead of throwing, so a file whose size
    // cannot be read only misses this finding.
    const std::uintmax_t size = std::filesystem::file_size(part->FileName, failed);
    if (!failed && size > LargeImageBytes)
      findings.Add(Warning, std::string(part->AttachedFile ? "the attached file '" : "the image '") + part->FileName +
                                "' is " + Bytes(size) + ": every mail carries it");
    // Attached files are measured by size alone; the width matters only for images shown in the
    // page.
    if (part->AttachedFile) continue;
    const auto dimensions = ReadImageDimensions(ImageHeader(part->FileName));
    if (dimensions && dimensions->width > WideImagePixels)
      findings.Add(Warning, "the image '" + part->FileName + "' is " + std::to_string(dimensions->width) +
                                " pixels wide: a mail is read at about 600, so every reader loads far more than shows");
  }
}

void CheckAddresses(const RecipientList& recipients, Findings& findings) {
  std::map<std::string, std::size_t> seen;  // lower-case address to its first line (from 1)
  const std::size_t firstLine = recipients.Csv() ? 2 : 1;
  for (std::size_t entry = 0; entry < recipients.Count(); ++entry) {
    // An entry can hold several addresses; the message serves only to split them.
    TIdMessage probe;
    probe.Recipients().SetAddressesText(recipients.AddressText(entry));
    for (std::size_t r = 0; r < probe.Recipients().Count(); ++r) {
      const std::string& address = probe.Recipients()[r].Address;
      const std::string line = std::to_string(entry + firstLine);
      if (const auto problem = EnvelopeAddressProblem(address)) {
        findings.Add(Error, "line " + line + ": '" + address + "' cannot be an address: " + *problem);
        // A malformed address never enters `seen`, so when repeated it is reported as an error
        // each time and not as a duplicate.
        continue;
      }
      const auto [first, added] = seen.try_emplace(LowerCaseAscii(address), entry + firstLine);
      if (!added)
        findings.Add(Warning, "line " + line + ": " + address + " is on line " + std::to_string(first->second) +
                                  " already and gets the mail twice");
    }
  }
}

// Writes the mails as the run would, into nothing, and tells the size of the largest and of all.
// A long list is measured by its first mails, and the whole estimated from them.
void CheckSizes(TIdMessage& message, const RecipientList& recipients, const MailMerge& merge, Findings& findings) {
  constexpr std::size_t MeasuredMails = 1000;
  MessageWriter writer;
  std::uint64_t total = 0, largest = 0;
  std::size_t mails = 0;
  // Entries without recipients do not use up the limit: `mails` counts only what was written.
  for (std::size_t entry = 0; entry < recipients.Count() && mails < MeasuredMails; ++entry) {
    message.Recipients().SetAddressesText(recipients.AddressText(entry));
    if (message.Recipients().Count() == 0) continue;
    // One message is reused for all entries, so its recipients and merge fields must be set anew
    // before each write.
    merge.Apply(message, entry);
    PrepareForWriting(message);
    CountingSink counter;
    writer.Write(message, counter);
    total += counter.Bytes();
    largest = std::max<std::uint64_t>(largest, counter.Bytes());
    ++mails;
  }
  // Besides having nothing to tell, zero mails would make the average below divide by zero.
  if (mails == 0) return;
  const std::size_t all = recipients.MailCount();
  const bool estimated = all > mails;
  // The average is rounded down before it is multiplied: 1000 mails of 5000500 bytes in all
  // average 5000, so a list of 3000 is estimated at 15000000. The error stays below one byte per
  // mail.
  if (estimated) total = total / mails * all;
  findings.Add(Note, (estimated ? "each of the first " + std::to_string(mails) + " mails is at most "
                                : std::string("each mail is at most ")) +
                         Bytes(largest) + "; " + std::to_string(all) + (all == 1 ? " mail, " : " mails, ") +
                         (estimated ? "about " : "") + Bytes(total) + " in all");
  if (largest > CommonSizeLimit)
    findings.Add(Warning, "a mail of " + Bytes(largest) + " is over the " + Bytes(CommonSizeLimit) +
                              " many servers take: it may be refused (a server that says its limit is not sent it)");
}

void CheckWhatReceiversSee(const SendRunInput& input, std::size_t mails, Findings& findings) {
  const MailSettings& mail = input.mail;
  if (!mail.textFromHtml)
    findings.Add(Warning, "the text part is empty: spam filters count that against the mail", "--text-from-html");
  if (mail.listUnsubscribe.empty())
    findings.Add(mails > 1 ? Warning : Note,
                 "no List-Unsubscribe: a list's readers cannot unsubscribe from their mail program, and "
                 "Gmail and Yahoo ask it of bulk senders",
                 "--list-unsubscribe");
  if (!mail.messageId) findings.Add(Warning, "no Message-ID: spam filters count that against the mail", "--message-id");
  if (!mail.dkim.Enabled())
    findings.Add(Warning, "no DKIM signature: many receivers file unsigned bulk mail as spam",
                 "--dkim-domain, --dkim-selector and --dkim-key");
}

}  // namespace

std::vector<CheckFinding> CheckContent(const SendRunInput& input) {
  Findings findings;
  CheckPage(input, findings);
  try {
    // Must be entered before the message is built and stay in scope while its files are read, as
    // the run also works in the page's folder.
    const TWorkingFolder folder(input.pageFolder);
    CheckImages(*BuildMessage(input, BuildImageExtensions()), findings);
  } catch (const std::exception&) {
    // A mail that cannot be built stops the run itself, with that failure's own message.
  }
  return std::move(findings).Sorted();
}

std::vector<CheckFinding> CheckSend(const SendRunInput& input) {
  Findings findings;
  // Without a list the mail is checked as it goes to one reader; the list keeps its lines by reference.
  TStringList oneReader;
  oneReader.Add("reader@example.com");
  const bool noList = input.addressLines.Count() == 0;
  std::optional<RecipientList> recipients;
  try {
    recipients.emplace(noList ? oneReader : input.addressLines, noList ? ListFormat::Lines : input.mail.listFormat,
                       input.mail.addressColumn);
  } catch (const std::exception& failure) {
    // `recipients` stays empty after this, and the checks that need no list still run, so one call
    // reports as much as it can.
    findings.Add(Error, failure.what());
  }
  if (recipients && !noList) CheckAddresses(*recipients, findings);
  CheckPage(input, findings);
  CheckClassicImages(input, findings);
  try {
    const TWorkingFolder folder(input.pageFolder);
    const std::unique_ptr<TIdMessage> message = BuildMessage(input, BuildImageExtensions());
    // Throws for an image that cannot be opened; the catch below turns that into an error finding
    // and the size checks are skipped.
    CheckImagesOpen(*message);
    CheckImages(*message, findings);
    if (recipients) {
      // Built only once both the list and the message exist, since it takes both.
      const MailMerge merge(input.mail, *recipients, *message);
      CheckSizes(*message, *recipients, merge, findings);
    }
  } catch (const std::exception& failure) {
    findings.Add(Error, failure.what());
  }
  // An unreadable list counts as 0 mails, which lowers the List-Unsubscribe finding to a note.
  CheckWhatReceiversSee(input, recipients ? recipients->MailCount() : 0, findings);
  return std::move(findings).Sorted();
}

// Unlike the checks above, nothing is caught here: a bad list, image or merge reaches the caller
// as its exception.
std::string FirstMail(const SendRunInput& input) {
  TStringList oneReader;
  oneReader.Add("reader@example.com");
  const bool noList = input.addressLines.Count() == 0;
  const RecipientList recipients(noList ? oneReader : input.addressLines,
                                 noList ? ListFormat::Lines : input.mail.listFormat, input.mail.addressColumn);
  const TWorkingFolder folder(input.pageFolder);
  const std::unique_ptr<TIdMessage> message = BuildMessage(input, BuildImageExtensions());
  const MailMerge merge(input.mail, recipients, *message);
  for (std::size_t entry = 0; entry < recipients.Count(); ++entry) {
    message->Recipients().SetAddressesText(recipients.AddressText(entry));
    // Skips entries without recipients, so the mail returned may belong to a later line than the
    // first.
    if (message->Recipients().Count() == 0) continue;
    merge.Apply(*message, entry);
    PrepareForWriting(*message);
    StringSink mail;
    MessageWriter().Write(*message, mail);
    return mail.Take();
  }
  return {};
}

int CheckExitStatus(const std::vector<CheckFinding>& findings) {
  int status = 0;
  // The worst finding decides, whatever the order: a note and a warning give 1, and a single error
  // gives 2.
  for (const CheckFinding& finding : findings)
    status = std::max(status, finding.severity == Error ? 2 : finding.severity == Warning ? 1 : 0);
  return status;
}
