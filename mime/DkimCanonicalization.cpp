#include "mime/DkimCanonicalization.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether a line (without its CR LF) is in relaxed form already: no blank at its end, no tab, no two
// blanks in a row.
// Searches that run on memchr: a byte-by-byte loop here was most of a signature's cost.
bool IsRelaxedLine(std::string_view line) {
  return (line.empty() || !IsBlank(line.back())) && line.find('\t') == std::string_view::npos &&
         line.find("  ") == std::string_view::npos;
}

// Every run of blanks and tabs made one blank, none at the end; CR LF pairs (folds) removed first
// when `unfold` is set, and then no blank at the start either.
std::string RelaxedText(std::string_view text, bool unfold) {
  std::string out;
  out.reserve(text.size());
  bool pendingBlank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (unfold && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (IsBlank(c)) {
      pendingBlank = true;
      continue;
    }
    if (pendingBlank && !(unfold && out.empty())) out += ' ';
    pendingBlank = false;
    out += c;
  }
  return out;
}

}  // namespace

MessageSections SplitMessage(std::string_view message) {
  MessageSections sections;
  std::size_t at = 0;
  while (at < message.size()) {
    if (message.substr(at).starts_with(kLineEnd)) {
      sections.body = message.substr(at + kLineEnd.size());
      return sections;
    }
    std::size_t end = at;
    do {  // the field's line, then every continuation line after it
      const std::size_t lineEnd = message.find(kLineEnd, end);
      end = lineEnd == std::string_view::npos ? message.size() : lineEnd + kLineEnd.size();
    } while (end < message.size() && IsBlank(message[end]));
    sections.fields.push_back(message.substr(at, end - at));
    at = end;
  }
  return sections;
}

std::string_view FieldName(std::string_view field) {
  std::string_view name = field.substr(0, field.find(':'));
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  return name;
}

std::string RelaxedHeaderField(std::string_view field, bool withLineEnd) {
  const std::size_t colon = field.find(':');
  std::string relaxed;
  for (const char c : FieldName(field)) relaxed += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  relaxed += ':';
  if (colon != std::string_view::npos) relaxed += RelaxedText(field.substr(colon + 1), true);
  if (withLineEnd) relaxed += kLineEnd;
  return relaxed;
}

void RelaxedBody(std::string_view body, const std::function<void(std::string_view)>& consume) {
  std::size_t runStart = 0;    // lines that go out unchanged and are not passed on yet: their start,
  std::size_t runEnd = 0;      // and their end
  std::size_t emptyLines = 0;  // empty lines after them, held back until a line with text follows
  const auto passRun = [&] {
    if (runEnd > runStart) consume(body.substr(runStart, runEnd - runStart));
  };
  const auto passHeld = [&] {
    passRun();
    for (; emptyLines > 0; --emptyLines) consume(kLineEnd);
  };
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t lineEnd = body.find(kLineEnd, at);
    const bool ended = lineEnd != std::string_view::npos;
    const std::string_view line = body.substr(at, ended ? lineEnd - at : std::string_view::npos);
    const std::size_t next = ended ? lineEnd + kLineEnd.size() : body.size();
    if (line.empty()) {
      ++emptyLines;
    } else if (ended && IsRelaxedLine(line)) {
      if (emptyLines > 0) {
        passHeld();
        runStart = at;
      }
      runEnd = next;
    } else {
      const std::string relaxed = RelaxedText(line, false);
      if (relaxed.empty()) {
        ++emptyLines;
      } else {
        passHeld();
        consume(relaxed);
        consume(kLineEnd);
        runStart = runEnd = next;
      }
    }
    at = next;
  }
  passRun();  // empty lines at the end are dropped
}
