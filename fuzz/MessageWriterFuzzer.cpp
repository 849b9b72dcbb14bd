// The whole writer, from the page and list bytes to the message's bytes, into memory: the send
// run's message (BuildMessage, in a folder holding a few small image files the page may refer to),
// its recipients from an address line, PrepareForWriting, and MessageWriter into a StringSink
// through the DotStuffingSink.
//
// The input: the first byte picks the recorded locale and whether the server takes SMTPUTF8; the
// rest is cut at its first three LFs into the subject, the sender, the address line and the page
// (loaded as the page memo loads it). A subject or sender holding CR, LF or NUL is refused by the
// run before anything is built, and so is skipped here; so is an address line whose sender or
// recipients are no envelope addresses, as the run refuses it before its mail is written; so is a page that refers to an image outside the folder (an absolute path or "..")
// or by a path of more than 997 bytes: the content-id is the path itself, as the page refers to
// it, and folded after its name it fits a line only up to that length.
//
// Invariants of the data written:
// - no line is "."; a line that begins with "." begins with "..", and without that one dot each
//   line is what the writer writes to a plain sink;
// - the message is CR LF lines only, ending with CR LF; no line of the body is longer than 998
//   octets, and a header line only when folding cannot break it (a long word, or a long quoted
//   display name: the header folding does not yet cut such lines);
// - the body splits by the known boundaries into the text block and one part per image, in the
//   page's order; no other line begins with a boundary delimiter;
// - the text/plain part decodes to nothing; the text/html part names the page's charset and its
//   quoted-printable decodes to the page as it should go out, each line with CR LF: a line with
//   image references (FindClassicImageReferences) as its tokens after one blank each, those
//   references as src="cid:<path>", and any other line as typed;
// - there is an image part for each of those references, in their order: inline base64 of its
//   file's bytes, with the path as written as content-id, named by its name and filename
//   parameters (one quoted-string, or RFC 2231 continuations that join to one).
// A page that refers to an image missing from the folder fails the write with the file's error.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ArtifactPaths.h"
#include "FuzzCheck.h"
#include "ScratchFolder.h"
#include "app/page/BuildMessage.h"
#include "app/recipients/EnvelopeCheck.h"
#include "app/page/InlineImages.h"
#include "app/page/LineSplitter.h"
#include "app/input/MemoText.h"
#include "app/page/PageCharset.h"
#include "app/input/RunSettings.h"
#include "app/input/WorkingFolder.h"
#include "coders/Rfc2045Decoder.h"
#include "mime/DotStuffingSink.h"
#include "mime/IdGlobal.h"
#include "mime/IdMessageBoundaries.h"
#include "mime/IdQuotedString.h"
#include "mime/MessagePreparation.h"
#include "mime/MessageWriter.h"
#include "platform/Locale.h"
#include "platform/StringSink.h"
#include "platform/TextUtils.h"

namespace {

constexpr std::array<std::string_view, 6> kLocales = {"C.UTF-8",    "en_US",        "zh_TW.Big5",
                                                      "ja_JP.SJIS", "zh_CN.GB2312", "ko_KR.EUC-KR"};
constexpr std::size_t kMaxLineLength = 998;  // RFC 5322 2.1.1, without the CR LF
constexpr std::string_view kCrLf = "\r\n";

// Deterministic bytes with the ones that matter to a writer among them: dots, CR, LF, NUL.
std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  if (size > 4) bytes.replace(0, 4, ".\r\n.");
  return bytes;
}

// The page's folder: images of several sizes (none, under and over one base64 line), one in a
// subfolder, one with a blank in its name.
class PageFolder {
public:
  PageFolder() {
    Add("a.jpg", PatternBytes(200, 1));
    Add("b.gif", "");
    Add("sub/c.jpeg", PatternBytes(58, 2));
    Add("my photo.bmp", "...");
  }
  const std::string& Path() const { return folder_.Path(); }
  // The bytes of the image at `path` (relative to the folder), if it is one of them.
  std::optional<std::string> Bytes(const std::string& path) const {
    const auto found = bytes_.find(std::filesystem::path(path).lexically_normal().string());
    return found == bytes_.end() ? std::nullopt : std::optional<std::string>(found->second);
  }

private:
  void Add(const std::string& name, const std::string& bytes) {
    folder_.File(name, bytes);
    bytes_[name] = bytes;
  }

  fuzz::ScratchFolder folder_;
  std::map<std::string, std::string> bytes_;
};

struct Fields {
  std::string subject, sender, addressLine;
  std::string_view page;
};

Fields CutFields(std::string_view rest) {
  Fields fields;
  std::string* const heads[] = {&fields.subject, &fields.sender, &fields.addressLine};
  for (std::string* head : heads) {
    const std::size_t end = rest.find('\n');
    *head = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  fields.page = rest;
  return fields;
}

constexpr std::size_t kLongestImagePath = 997;

bool UsableImagePath(const std::string& path) {
  return !path.empty() && path.front() != '/' && path.find("..") == std::string::npos &&
         path.size() <= kLongestImagePath;
}

// What a server keeps of the mail data: one leading dot off every line that has one.
std::string Unstuffed(std::string_view data) {
  std::string mail;
  for (std::size_t start = 0; start < data.size();) {
    const std::size_t end = std::min(data.size(), data.find(kCrLf, start) + 2);
    const std::string_view line = data.substr(start, end - start);
    FUZZ_CHECK(line != ".\r\n", "no line of the data is a lone dot");
    FUZZ_CHECK(!line.starts_with('.') || line.starts_with(".."), "a line that begins with a dot has it doubled");
    mail.append(line.substr(line.starts_with('.') ? 1 : 0));
    start = end;
  }
  return mail;
}

std::vector<std::string_view> CrLfLines(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    FUZZ_CHECK(text[i] != '\r' || (i + 1 < text.size() && text[i + 1] == '\n'), "a CR is followed by LF");
    FUZZ_CHECK(text[i] != '\n' || (i > 0 && text[i - 1] == '\r'), "an LF follows a CR");
  }
  FUZZ_CHECK(text.ends_with(kCrLf), "the message ends with CR LF");
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find(kCrLf, start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A header line that folding has no blank to break at: behind the name or indent, no blank outside
// double quotes (folding never breaks a quoted string).
bool Unfoldable(std::string_view line) {
  const std::size_t colon = line.find(':');
  std::string_view text = IsBlank(line.front()) || colon == std::string_view::npos ? line : line.substr(colon + 1);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && IsBlank(c)) return false;
  }
  return true;
}

void CheckLineLengths(std::string_view message) {
  bool inHeader = true;
  for (const std::string_view line : CrLfLines(message)) {
    if (line.empty()) inHeader = false;
    if (line.size() <= kMaxLineLength || (inHeader && Unfoldable(line))) continue;
    std::fprintf(stderr, "line of %zu octets: %.80s...\n", line.size(), std::string(line).c_str());
    FUZZ_CHECK(false, "no line longer than 998 octets but an unfoldable header line");
  }
}

// A header block read back: names without regard to case, continuation lines joined (RFC 5322
// unfolding: the CR LF taken out), values without leading blanks.
class Headers {
public:
  explicit Headers(std::string_view block) {
    for (std::size_t start = 0; start < block.size();) {
      const std::size_t end = block.find(kCrLf, start);
      const std::string_view line = block.substr(start, end - start);
      start = end == std::string_view::npos ? block.size() : end + 2;
      if (IsBlank(line.front())) {
        FUZZ_CHECK(!fields_.empty(), "a header block does not begin with a continuation line");
        fields_.back().second += line;
        continue;
      }
      const std::size_t colon = line.find(':');
      FUZZ_CHECK(colon != std::string_view::npos, "a header line has a name");
      fields_.emplace_back(UpperCaseAscii(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }
    for (auto& field : fields_) field.second = TrimLeft(field.second);
  }
  std::string Value(std::string_view name) const {
    const std::string wanted = UpperCaseAscii(name);
    for (const auto& field : fields_)
      if (field.first == wanted) return field.second;
    FUZZ_CHECK(false, "a header the writer writes is there");
    return {};
  }

private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Entity {
  Headers headers;
  std::string_view body;
};

// A part (or the message): its header block up to the first empty line, and the rest.
Entity SplitEntity(std::string_view bytes) {
  if (bytes.starts_with(kCrLf)) return {Headers({}), bytes.substr(2)};
  const std::size_t end = bytes.find("\r\n\r\n");
  FUZZ_CHECK(end != std::string_view::npos, "a header block ends with an empty line");
  return {Headers(bytes.substr(0, end + 2)), bytes.substr(end + 4)};
}

// The parts of a multipart body: what lies between its delimiter lines, the CR LF before each
// delimiter belonging to the delimiter. The close delimiter ends the body.
std::vector<std::string_view> SplitMultipart(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  const std::string close = delimiter + "--";
  std::vector<std::string_view> parts;
  std::optional<std::size_t> partStart;
  for (std::size_t start = 0; start < body.size();) {
    const std::size_t end = body.find(kCrLf, start);
    FUZZ_CHECK(end != std::string_view::npos, "a multipart body is CR LF lines");
    const std::string_view line = body.substr(start, end - start);
    if (line == delimiter || line == close) {
      if (partStart) parts.push_back(body.substr(*partStart, std::max(start, *partStart + 2) - *partStart - 2));
      partStart = end + 2;
      if (line == close) {
        FUZZ_CHECK(end + 2 == body.size(), "nothing follows the close delimiter");
        return parts;
      }
    } else {
      FUZZ_CHECK(!line.starts_with(delimiter), "no other line begins with the boundary delimiter");
    }
    start = end + 2;
  }
  FUZZ_CHECK(false, "a multipart body ends with its close delimiter");
  return parts;
}

std::string Decode(bool base64, std::string_view encoded) {
  try {
    return base64 ? rfc2045::DecodeBase64(encoded) : rfc2045::DecodeQuotedPrintable(encoded);
  } catch (const std::invalid_argument& fault) {
    std::fprintf(stderr, "undecodable part (%s)\n", fault.what());
    FUZZ_CHECK(false, "a part's body decodes");
  }
  return {};
}

std::string DecodedText(const Entity& part, std::string_view contentType) {
  FUZZ_CHECK(part.headers.Value("Content-Type") == contentType, "a text part's content type");
  FUZZ_CHECK(part.headers.Value("Content-Transfer-Encoding") == "quoted-printable", "text parts are quoted-printable");
  return Decode(false, part.body);
}

// The page as it should go out (see the invariants), and in `images` the paths its references name.
std::string ExpectedHtml(const TStringList& pageLines, std::vector<std::string>& images) {
  const TStringList extensions = BuildImageExtensions();
  std::string html;
  for (const std::string& line : pageLines) {
    const std::vector<TClassicImageReference> references = FindClassicImageReferences(line, extensions);
    if (references.empty()) {
      html += line;
    } else {
      std::size_t next = 0;
      for (const std::string_view token : SplitLineTokens(line)) {
        html += ' ';
        if (next < references.size() && token.data() == references[next].token.data()) {
          html += "src=\"cid:" + references[next].path + '"';
          images.push_back(references[next++].path);
        } else {
          html += token;
        }
      }
      FUZZ_CHECK(next == references.size(), "each reference is a token of its line");
    }
    html += kCrLf;
  }
  return html;
}

// The quoted-string of parameter `attribute` in a header value: `attribute="..."`, or the pieces of
// RFC 2231 continuations `attribute*0="..."; attribute*1="..."` joined; the quotes stay, escapes
// are not undone.
std::string ParameterValue(std::string_view value, const std::string& attribute) {
  const std::size_t whole = value.find(" " + attribute + "=\"");
  if (whole != std::string_view::npos) return std::string(value.substr(whole + attribute.size() + 2));
  std::string joined = "\"";
  for (int k = 0;; ++k) {
    const std::string head = " " + attribute + "*" + std::to_string(k) + "=\"";
    const std::size_t at = value.find(head);
    if (at == std::string_view::npos) break;
    const std::size_t start = at + head.size();
    std::size_t end = start;
    while (end < value.size() && value[end] != '"')
      end += value[end] == '\\' || IsLeadByte(static_cast<unsigned char>(value[end])) ? 2 : 1;
    FUZZ_CHECK(end < value.size(), "a continuation's quoted-string ends");
    joined += value.substr(start, end - start);
  }
  FUZZ_CHECK(joined.size() > 1, "the parameter is there");
  return joined + "\"";
}

void CheckImagePart(const Entity& part, const std::string& path, const PageFolder& folder) {
  const std::string name = AttachmentFileName(path);
  const std::string contentType = part.headers.Value("Content-Type");
  FUZZ_CHECK(contentType.starts_with("image/jpeg;"), "an image part is image/jpeg");
  FUZZ_CHECK(ParameterValue(contentType, "name").starts_with(QuotedString(name)), "it is named");
  FUZZ_CHECK(part.headers.Value("Content-Transfer-Encoding") == "base64", "an image part is base64");
  const std::string disposition = part.headers.Value("Content-Disposition");
  FUZZ_CHECK(disposition.starts_with("inline;"), "an image part is inline");
  FUZZ_CHECK(ParameterValue(disposition, "filename").starts_with(QuotedString(name)), "it has its file name");
  FUZZ_CHECK(part.headers.Value("content-id") == path, "its content-id is the path as written");
  FUZZ_CHECK(Decode(true, part.body) == folder.Bytes(path), "an image part decodes to its file's bytes");
}

void CheckMessage(std::string_view mail, const TStringList& pageLines, const PageFolder& folder) {
  std::vector<std::string> images;
  const std::string html = ExpectedHtml(pageLines, images);
  CheckLineLengths(mail);
  const Entity message = SplitEntity(mail);
  const std::string_view outer = images.empty() ? OuterBoundary : RelatedBoundary;
  FUZZ_CHECK(fuzz::Contains(message.headers.Value("Content-Type"), "boundary=\"" + std::string(outer) + "\""),
             "the message names its boundary");
  std::vector<std::string_view> parts = SplitMultipart(message.body, outer);
  FUZZ_CHECK(parts.size() == (images.empty() ? 2 : 1 + images.size()), "the text block and one part per image");
  std::vector<std::string_view> texts(parts.begin(), parts.begin() + 2);
  if (!images.empty()) {
    const Entity block = SplitEntity(parts[0]);
    FUZZ_CHECK(block.headers.Value("Content-Type").starts_with("multipart/alternative;"), "the text block");
    texts = SplitMultipart(block.body, AlternativeBoundary);
    FUZZ_CHECK(texts.size() == 2, "the text block holds the plain and the HTML part");
  }
  FUZZ_CHECK(DecodedText(SplitEntity(texts[0]), "text/plain").empty(), "the plain part is empty");
  const std::string sentHtml = DecodedText(SplitEntity(texts[1]), "text/html; charset=" + PageCharset(pageLines));
  FUZZ_CHECK(sentHtml == html, "the HTML part decodes to the page as it should go out");
  for (std::size_t i = 0; i < images.size(); ++i) CheckImagePart(SplitEntity(parts[1 + i]), images[i], folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const PageFolder folder;
  static const TStringList extensions = BuildImageExtensions();
  fuzz::SelectLocale(data[0], kLocales);
  const Fields fields = CutFields(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  SendRunInput input;
  input.subject = fields.subject;
  input.sender = fields.sender;
  input.pageLines = MemoLines(fields.page);
  input.pageFolder = folder.Path();
  try {
    CheckSingleLine("subject", input.subject);
    CheckSingleLine("sender (from)", input.sender);
  } catch (const Exception&) {
    return 0;
  }

  const TWorkingFolder pageFolder(input.pageFolder);
  const std::unique_ptr<TIdMessage> message = BuildMessage(input, extensions);
  const TStringList addressLines = MemoLines(fields.addressLine);
  message->Recipients().SetAddressesText(addressLines.Empty() ? "" : addressLines[0]);
  try {
    PrepareEnvelope(*message, 0, (data[0] / kLocales.size()) % 2 == 1);
  } catch (const EIdEnvelopeAddress&) {
    return 0;
  }
  message->Date = EncodeDateTime(2002, 6, 5, 14, 3, 7);  // both writes below get the same Date line
  const TIdMessageParts& parts = message->Parts();
  bool missing = false;
  for (std::size_t i = 0; i < parts.Count(); ++i) {
    if (const auto* image = dynamic_cast<const TIdAttachment*>(&parts[i])) {
      if (!UsableImagePath(image->FileName)) return 0;
      missing = missing || !folder.Bytes(image->FileName);
    }
  }

  PrepareForWriting(*message);
  MessageWriter writer;
  StringSink mailData;
  DotStuffingSink stuffing(mailData);
  try {
    writer.Write(*message, stuffing);
  } catch (const EFOpenError&) {
    FUZZ_CHECK(missing, "only an image missing from the folder fails the write");
    return 0;
  }
  FUZZ_CHECK(!missing, "a missing image fails the write");
  StringSink plain;
  writer.Write(*message, plain);
  const std::string mail = Unstuffed(mailData.Text());
  FUZZ_CHECK(mail == plain.Text(), "the data without its stuffed dots is the message as written");
  CheckMessage(mail, input.pageLines, folder);
  return 0;
}
