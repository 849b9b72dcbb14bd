/*
 * Turns the lines of a server's reply into a code, an enhanced code and one line of text, and
 * ranks delivery outcomes. ReplyOf builds the value from a real reply and FailureReply from a
 * message alone, with code 0, which ReplyText then leaves out. ClassOf judges by the numeric code
 * only, while Worse compares outcomes through Rank. Everything here is a plain function of its
 * arguments, without shared state.
 */
#include "app/delivery/ReplyOutcome.h"

#include <cctype>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Length of an enhanced status code ("class.subject.detail", RFC 3463) at the start of `text`,
// followed by a blank or the end; 0 when there is none.
std::size_t EnhancedCodeLength(std::string_view text) {
  // The shortest form, "5.1.1", has five characters, so the fixed indexes below stay in range.
  if (text.size() < 5 || (text[0] != '2' && text[0] != '4' && text[0] != '5') || text[1] != '.') return 0;
  std::size_t at = 2;
  for (int part = 0; part < 2; ++part) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at]) && at - start < 3) ++at;
    if (at == start) return 0;
    if (part == 0) {
      if (at >= text.size() || text[at] != '.') return 0;
      ++at;
    }
  }
  // Each part takes at most three digits, so "5.1.1234" stops before the 4, finds no blank there
  // and counts as no code.
  return at == text.size() || text[at] == ' ' ? at : 0;
}

// Line breaks inside a message would break the journal's one-row-per-outcome reading by eye.
std::string OnOneLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    if (c == '\r') continue;
    // With '\r' dropped above, a CRLF becomes one blank instead of two.
    line += c == '\n' ? ' ' : c;
  }
  return line;
}

}  // namespace

std::string_view StatusName(TDeliveryStatus status) {
  switch (status) {
    case TDeliveryStatus::Delivered: return "delivered";
    case TDeliveryStatus::Refused: return "refused";
    case TDeliveryStatus::Deferred: return "deferred";
    case TDeliveryStatus::Uncertain: return "uncertain";
    case TDeliveryStatus::Suppressed: return "suppressed";
    case TDeliveryStatus::Duplicate: return "duplicate";
  }
  return "";
}

TSmtpReply ReplyOf(std::int16_t code, const TStringList& lines) {
  TSmtpReply reply;
  reply.code = code;
  for (const std::string& line : lines) {
    // The first four characters are the reply code and its separator ("550-" or "550 "); a line
    // with nothing after them adds no text.
    std::string_view text = line.size() > 4 ? std::string_view(line).substr(4) : std::string_view();
    const std::size_t enhanced = EnhancedCodeLength(text);
    if (enhanced != 0) {
      // Servers may repeat the enhanced code on each line: the first one is kept, and it is cut
      // from the text of them all.
      if (reply.enhanced.empty()) reply.enhanced = text.substr(0, enhanced);
      text.remove_prefix(enhanced);
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    if (text.empty()) continue;
    if (!reply.text.empty()) reply.text += ' ';
    reply.text += OnOneLine(text);
  }
  return reply;
}

TSmtpReply FailureReply(std::string_view message) { return {0, {}, OnOneLine(message)}; }

std::string ReplyText(const TSmtpReply& reply) {
  std::string text;
  if (reply.code != 0) text += std::to_string(reply.code) + " ";
  if (!reply.enhanced.empty()) text += reply.enhanced + " ";
  return text + reply.text;
}

TReplyClass ClassOf(std::int16_t code) {
  if (code >= 200 && code < 400) return TReplyClass::Positive;
  if (code >= 500 && code < 600) return TReplyClass::Permanent;
  // Code 0 from FailureReply ends up here too, so a failure without a reply counts as transient.
  return TReplyClass::Transient;
}

namespace {

int Rank(TDeliveryStatus status) {
  switch (status) {
    case TDeliveryStatus::Duplicate: return 0;
    case TDeliveryStatus::Suppressed: return 1;
    case TDeliveryStatus::Delivered: return 2;
    case TDeliveryStatus::Refused: return 3;
    case TDeliveryStatus::Deferred: return 4;
    case TDeliveryStatus::Uncertain: return 5;
  }
  return 5;
}

}  // namespace

TDeliveryStatus Worse(TDeliveryStatus a, TDeliveryStatus b) { return Rank(a) >= Rank(b) ? a : b; }
