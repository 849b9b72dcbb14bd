/*
 * Turns the raw bytes of a message into a TIncomingMail with GMime. ReadIncomingMail parses the
 * bytes, copies the header fields it needs and takes the report form from the top-level body.
 * PartWalker then goes down the MIME tree and sorts the parts it handles into status blocks,
 * feedback fields, returned messages or plain text. Strings are copied out of the GMime objects,
 * so the result does not depend on the parsed message, which is released on return.
 */
#include "app/mailbox/IncomingMail.h"

#include <gmime/gmime.h>

#include <mutex>

#include "app/mailbox/GObjectPtr.h"
#include "platform/TextUtils.h"

namespace {

// GMime must be initialised before its other calls. ParseMessage calls this first, and call_once
// lets several threads parse without initialising twice.
void InitialiseGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// Strips from both ends, so "<a@b>\r\n" becomes "a@b". It returns a copy because callers pass a
// temporary string that is gone once their statement ends.
std::string WithoutBrackets(std::string_view id) {
  while (!id.empty() && (id.front() == ' ' || id.front() == '<')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == ' ' || id.back() == '>' || id.back() == '\r' || id.back() == '\n')) id.remove_suffix(1);
  return std::string(id);
}

// The addresses of a list's mailboxes (group members too).
void AppendAddresses(InternetAddressList* list, std::vector<std::string>& addresses) {
  if (list == nullptr) return;
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address))
      addresses.push_back(Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))));
    else if (INTERNET_ADDRESS_IS_GROUP(address))
      AppendAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), addresses);
  }
}

// Every field of that name in the object's headers, each parsed as an address list.
void AppendHeaderAddresses(GMimeObject* object, const char* name, std::vector<std::string>& addresses) {
  // Goes through the whole header list because a field such as Delivered-To can occur more than
  // once, and a lookup by name gives a single value.
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    if (g_ascii_strcasecmp(g_mime_header_get_name(header), name) != 0) continue;
    const GObjectPtr<InternetAddressList> list(internet_address_list_parse(nullptr, g_mime_header_get_value(header)));
    AppendAddresses(list.get(), addresses);
  }
}

// Splits a field such as In-Reply-To into its ids, which GMime gives without angle brackets. The
// parsed list is no GObject, so it is freed by hand at the end.
void AppendIds(const char* value, std::vector<std::string>& ids) {
  if (value == nullptr) return;
  GMimeReferences* references = g_mime_references_parse(nullptr, value);
  if (references == nullptr) return;
  for (int i = 0; i < g_mime_references_length(references); ++i)
    ids.push_back(Text(g_mime_references_get_message_id(references, i)));
  g_mime_references_free(references);
}

std::string Header(GMimeObject* object, const char* name) { return Text(g_mime_object_get_header(object, name)); }

// A part's content, its transfer encoding undone.
std::string Content(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  // Writing the wrapper to a stream decodes base64 or quoted-printable. The byte array belongs to
  // the stream, so it is copied before the stream is released.
  const GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, stream.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

GObjectPtr<GMimeMessage> ParseMessage(std::string_view bytes) {
  InitialiseGMime();
  const GObjectPtr<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  const GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  return GObjectPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

TReturnedMail Returned(GMimeMessage* message) {
  TReturnedMail returned;
  GMimeObject* object = GMIME_OBJECT(message);
  returned.messageId = WithoutBrackets(Text(g_mime_message_get_message_id(message)));
  AppendHeaderAddresses(object, "Return-Path", returned.senders);
  AppendHeaderAddresses(object, "Sender", returned.senders);
  // These lists belong to the message, so they are not wrapped in a GObjectPtr as a freshly parsed
  // list is.
  AppendAddresses(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO), returned.recipients);
  AppendAddresses(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC), returned.recipients);
  return returned;
}

class PartWalker {
public:
  explicit PartWalker(TIncomingMail& mail) : mail_(mail) {}

  void Walk(GMimeObject* object, int depth) {
    // The body is depth 0, so parts down to depth 8 are read and deeper nesting is ignored, which
    // bounds the recursion.
    if (object == nullptr || depth > kDeepest) return;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
        Walk(g_mime_multipart_get_part(multipart, i), depth + 1);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
      // A returned message is not walked into: its own text would otherwise reach mail_.text,
      // where the classifier looks for status codes and recipients.
      if (GMimeMessage* returned = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
        mail_.returned.push_back(Returned(returned));
    } else if (GMIME_IS_PART(object)) {
      Part(GMIME_PART(object), type);
    }
  }

private:
  static constexpr int kDeepest = 8;

  // The order of the tests matters: text/rfc822-headers must be caught before the general text
  // branch, or the returned headers would be taken for text.
  void Part(GMimePart* part, GMimeContentType* type) {
    const bool isMessage = g_mime_content_type_is_type(type, "message", "*");
    if (isMessage && (g_mime_content_type_is_type(type, "message", "delivery-status") ||
                      g_mime_content_type_is_type(type, "message", "global-delivery-status"))) {
      // The first delivery-status that yields blocks wins; a later one is not mixed in, so block 0
      // stays the per-message block.
      if (mail_.statusBlocks.empty()) mail_.statusBlocks = ReadFieldBlocks(Content(part));
    } else if (isMessage && g_mime_content_type_is_type(type, "message", "feedback-report")) {
      if (mail_.feedback.Empty()) {
        auto blocks = ReadFieldBlocks(Content(part));
        if (!blocks.empty()) mail_.feedback = std::move(blocks.front());
      }
    } else if (g_mime_content_type_is_type(type, "text", "rfc822-headers") ||
               g_mime_content_type_is_type(type, "message", "rfc822-headers")) {
      std::string headers = Content(part);
      // The part holds headers alone; the added blank line ends them for the parser.
      headers += "\n\n";
      if (const GObjectPtr<GMimeMessage> message = ParseMessage(headers)) mail_.returned.push_back(Returned(message.get()));
    } else if (g_mime_content_type_is_type(type, "text", "*") && !g_mime_part_is_attachment(part)) {
      // Once the text is full, further parts are not even decoded. With 65000 bytes held, a part
      // of 1000 and its newline make 66001, cut to 65536.
      if (mail_.text.size() < IncomingTextLimit) {
        mail_.text += Content(part);
        mail_.text += '\n';
        if (mail_.text.size() > IncomingTextLimit) mail_.text.resize(IncomingTextLimit);
      }
    }
  }

  TIncomingMail& mail_;
};

// Looks at the top-level body alone: a multipart/report nested in another multipart gives None,
// though PartWalker still collects its parts.
TReportForm FormOf(GMimeObject* body) {
  if (body == nullptr) return TReportForm::None;
  GMimeContentType* type = g_mime_object_get_content_type(body);
  if (!g_mime_content_type_is_type(type, "multipart", "report")) return TReportForm::None;
  const std::string reportType = LowerCaseAscii(Text(g_mime_content_type_get_parameter(type, "report-type")));
  if (reportType == "delivery-status" || reportType == "global-delivery-status") return TReportForm::DeliveryStatus;
  if (reportType == "feedback-report") return TReportForm::FeedbackReport;
  return TReportForm::OtherReport;
}

}  // namespace

TIncomingMail ReadIncomingMail(std::string_view bytes) {
  TIncomingMail mail;
  const GObjectPtr<GMimeMessage> message = ParseMessage(bytes);
  if (!message) return mail;
  GMimeObject* object = GMIME_OBJECT(message.get());
  mail.messageId = WithoutBrackets(Text(g_mime_message_get_message_id(message.get())));
  mail.subject = Text(g_mime_message_get_subject(message.get()));
  std::vector<std::string> from;
  AppendAddresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_FROM), from);
  if (!from.empty()) mail.from = from.front();
  AppendAddresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO), mail.deliveredTo);
  AppendAddresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_CC), mail.deliveredTo);
  // The order counts: TraceByTag takes the first address whose tag verifies, so To and Cc are
  // tried before these.
  for (const char* name : {"Delivered-To", "X-Original-To", "Envelope-To", "X-Envelope-To"})
    AppendHeaderAddresses(object, name, mail.deliveredTo);
  // In-Reply-To goes first, so a trace by ids tries the mail directly answered before the rest of
  // the thread.
  AppendIds(g_mime_object_get_header(object, "In-Reply-To"), mail.inReplyTo);
  AppendIds(g_mime_object_get_header(object, "References"), mail.inReplyTo);
  mail.autoSubmitted = LowerCaseAscii(Header(object, "Auto-Submitted"));
  const std::string precedence = LowerCaseAscii(Header(object, "Precedence"));
  mail.vacationHeader = !Header(object, "X-Autoreply").empty() || !Header(object, "X-Autorespond").empty() ||
                        !Header(object, "X-Vacation").empty() || precedence.find("auto_reply") != std::string::npos;
  GMimeObject* body = g_mime_message_get_mime_part(message.get());
  mail.form = FormOf(body);
  PartWalker(mail).Walk(body, 0);
  return mail;
}
