#include "smtp/IdSMTP.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <system_error>
#include <utility>

#include "coders/IdCoder3To4.h"
#include "platform/TextUtils.h"
#include "net/IdTCPSocket.h"
#include "smtp/BdatSink.h"
#include "smtp/MailFromParameters.h"
#include "smtp/ReplyCodes.h"
#include "smtp/SaslMechanisms.h"
#include "smtp/SmtpSecurity.h"

namespace {

// Any reply accepted, for commands whose answer decides nothing by itself.
constexpr std::int16_t kAnyReply = -1;

// Where an offered scheme list sits in an EHLO reply line: "250-AUTH LOGIN PLAIN", "250 AUTH=LOGIN".
constexpr std::size_t kAuthKeywordAt = 4;     // right behind the code and its separator
constexpr std::size_t kAuthSeparatorAt = 8;   // a blank or "=" right behind "AUTH"
constexpr std::size_t kAuthSchemesAt = 9;

// The figure after "SIZE" (" 10240000"); 0 when there is none or it is no number. One too large to
// count is no limit a mail could reach.
std::uint64_t SizeParameter(std::string_view rest) {
  if (rest.empty() || rest.front() != ' ') return 0;
  rest.remove_prefix(1);
  std::uint64_t limit = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), limit);
  if (error != std::errc() || (end != rest.data() + rest.size() && *end != ' ')) return 0;
  return limit;
}

std::string MailFromLine(const std::string& address) { return "Mail from:<" + address + ">"; }
std::string RcptToLine(const std::string& address) { return "RCPT to:<" + address + ">"; }

}  // namespace

TIdSMTP::TIdSMTP() { Port = 25; }

void TIdSMTP::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TIdSMTP*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  AuthenticationType = other->AuthenticationType;
  Host = other->Host;
  MailAgent = other->MailAgent;
  Password = other->Password;
  Port = other->Port;
  UserId = other->UserId;
  UseChunking = other->UseChunking;
  ChunkSize = other->ChunkSize;
  Security = other->Security;
}

void TIdSMTP::OpenConnection() {
  TIdMessageClient::OpenConnection();  // closes the socket itself when it fails
  try {
    StartImplicitTls(*this);
    ReadGreeting(*this);
    Greet();
    SecureConversation(*this);  // STARTTLS and the early login, when the settings ask for them
  } catch (...) {
    CloseConnection();  // when its Quit cannot be written, that failure is the one that leaves
    throw;
  }
}

void TIdSMTP::Greet() {
  offeredAuthSchemes_.Clear();
  extensions_.Clear();
  sizeLimit_ = 0;
  if (SendCommand("ehlo " + LocalHostName(), kAnyReply) == ReplyOk) {
    CollectAuthSchemes(ReplyLines());
    CollectExtensions(ReplyLines());
  } else {
    SendCommand("Helo " + LocalHostName(), ReplyOk);
  }
}

bool TIdSMTP::ExtensionOffered(std::string_view keyword) const {
  const auto& offered = extensions_;
  return std::any_of(offered.begin(), offered.end(), [&](const std::string& s) { return SameText(s, keyword); });
}

bool TIdSMTP::SmtpUtf8Offered() const { return ExtensionOffered("SMTPUTF8"); }

bool TIdSMTP::PipeliningOffered() const { return ExtensionOffered("PIPELINING"); }

bool TIdSMTP::ChunkingPossible() const {
  return UseChunking && ExtensionOffered("CHUNKING") && PipeliningOffered() && !LoginDue();
}

void TIdSMTP::CloseConnection() {
  std::exception_ptr quitFailure;
  try {
    if (IsConnected()) WriteLine("Quit");
  } catch (...) {
    quitFailure = std::current_exception();
  }
  TIdMessageClient::CloseConnection();
  authenticationDone_ = false;
  resetReplyPending_ = false;
  if (quitFailure) std::rethrow_exception(quitFailure);
}

// The first line of the reply only greets; every further line may announce the schemes.
void TIdSMTP::CollectAuthSchemes(const TStringList& ehloReply) {
  for (std::size_t index = 1; index < ehloReply.Count(); ++index) {
    const std::string line = UpperCaseAscii(ehloReply[index]);
    if (line.find("AUTH") != kAuthKeywordAt || line.size() <= kAuthSeparatorAt) continue;
    if (line[kAuthSeparatorAt] != ' ' && line[kAuthSeparatorAt] != '=') continue;
    std::string schemes = line.substr(kAuthSchemesAt);
    std::replace(schemes.begin(), schemes.end(), '=', ' ');
    AddAuthSchemes(schemes);
  }
}

void TIdSMTP::CollectExtensions(const TStringList& ehloReply) {
  for (std::size_t index = 1; index < ehloReply.Count(); ++index) {
    const std::string_view line = ehloReply[index];
    if (line.size() <= kAuthKeywordAt) continue;
    const std::string_view rest = line.substr(kAuthKeywordAt);
    const std::string keyword = UpperCaseAscii(rest.substr(0, rest.find_first_of(" =")));
    if (keyword == "SIZE") sizeLimit_ = SizeParameter(rest.substr(keyword.size()));
    extensions_.Add(keyword);
  }
}

void TIdSMTP::AddAuthSchemes(std::string_view schemeText) {
  while (!schemeText.empty()) {
    const std::size_t blank = schemeText.find(' ');
    const std::string_view scheme = schemeText.substr(0, blank);
    schemeText.remove_prefix(blank == std::string_view::npos ? schemeText.size() : blank + 1);
    // Two blanks in a row leave an empty piece, which names no scheme.
    if (scheme.empty()) continue;
    const auto& offered = offeredAuthSchemes_;
    if (std::none_of(offered.begin(), offered.end(), [&](const std::string& s) { return SameText(s, scheme); }))
      offeredAuthSchemes_.Add(std::string(scheme));
  }
}

bool TIdSMTP::IsAuthSchemeOffered(TAuthenticationType type) const {
  const std::string_view name = AuthSchemeName(type);
  if (name.empty()) return false;
  const auto& offered = offeredAuthSchemes_;
  return std::any_of(offered.begin(), offered.end(), [&](const std::string& s) { return SameText(s, name); });
}

bool TIdSMTP::RunAuthentication() {
  const bool ran = AuthenticationType != atNone;
  if (ran) {
    RefuseUnprotectedLogin(*this);
    if (AuthenticationType == atLogin) AuthLogin();
    if (AuthenticationType == atPlain) AuthPlain(*this);
    if (AuthenticationType == atXOAuth2) AuthXOAuth2(*this);
  }
  authenticationDone_ = true;  // not reached when a step failed, so the next SendMail tries again
  return ran;
}

void TIdSMTP::AuthLogin() {
  SendCommand("auth LOGIN", 334);
  SendCommand(EncodeBase64String(UserId), 334);
  SendSecretCommand(*this, EncodeBase64String(Password), {235});
}

void TIdSMTP::SendMail(TIdMessage& message) {
  SendCommand("Rset", kAnyReply);  // drops whatever a failed transaction left on the server
  if (LoginDue()) RunAuthentication();
  SendCommand("Mail from:<" + message.From().Address + ">" + MailFromParameters(message, SmtpUtf8Offered()), ReplyOk);
  SendRecipients(message.Recipients());
  SendRecipients(message.CCList());
  SendRecipients(message.BccList());
  SendCommand("Data", ReplyStartMailInput);
  WriteMessage(message);
  SendCommand(".", ReplyOk);
}

void TIdSMTP::PrepareMessage(TIdMessage& message) {
  message.ExtraHeaders().SetHeader("X-Mailer", MailAgent);
  TIdMessageClient::PrepareMessage(message);
}

bool TIdSMTP::LoginDue() const {
  return AuthenticationType != atNone && IsAuthSchemeOffered(AuthenticationType) && !authenticationDone_;
}

void TIdSMTP::ResetTransaction() {
  SendCommand("Rset", kAnyReply);
  if (LoginDue()) RunAuthentication();
}

std::int16_t TIdSMTP::MailFrom(const std::string& address, const std::vector<std::string>& recipients) {
  return SendCommand(MailFromLine(address) + MailFromParameters(address, recipients, SmtpUtf8Offered()), kAnyReply);
}

std::int16_t TIdSMTP::RcptTo(const std::string& address) { return SendCommand(RcptToLine(address), kAnyReply); }

std::int16_t TIdSMTP::StartData() { return SendCommand("Data", kAnyReply); }

void TIdSMTP::WriteEnvelopeGroup(const std::string& from, const std::vector<std::string>& recipients) {
  // The login's replies decide whether anything may follow, so it cannot share the group.
  resetReplyPending_ = !LoginDue();
  if (resetReplyPending_) WriteLine("Rset");
  else ResetTransaction();
  WriteLine(MailFromLine(from) + MailFromParameters(from, recipients, SmtpUtf8Offered()));
  for (const std::string& address : recipients) WriteLine(RcptToLine(address));
  WriteLine("Data");  // the last of the group: RFC 2920 lets nothing follow it before its reply
}

void TIdSMTP::WriteChunkedEnvelope(const std::string& from, const std::vector<std::string>& recipients) {
  WriteLine("Rset");
  WriteLine(MailFromLine(from) + MailFromParameters(from, recipients, SmtpUtf8Offered()));
  for (const std::string& address : recipients) WriteLine(RcptToLine(address));
}

std::size_t TIdSMTP::WriteMailChunks(TIdMessage& message, const std::function<void()>& beforeLast) {
  BdatSink data(*this, ChunkSize, std::move(chunkRoom_));
  WriteMessageTo(message, data);
  const std::size_t chunks = data.Finish([&] {
    ReadChunk(true, 0);
    if (beforeLast) beforeLast();
  });
  chunkRoom_ = data.Take();
  FlushWriteBuffer();
  return chunks;
}

std::int16_t TIdSMTP::ReadEnvelopeReply() {
  if (std::exchange(resetReplyPending_, false)) ReadReply({});
  return ReadReply({});
}

void TIdSMTP::WriteMailData(TIdMessage& message) { WriteMessage(message); }

void TIdSMTP::SendEndOfData() {
  // A server that hung up during the data shows here, before the end of the data leaves: it cannot
  // have taken the mail. (Any early reply it sent stays buffered for ReadEndOfDataReply.)
  ReadChunk(true, 0);
  WriteLine(".");
  FlushWriteBuffer();
}

std::int16_t TIdSMTP::ReadEndOfDataReply() { return ReadReply({}); }

void TIdSMTP::SendRecipients(const TIdEMailAddressList& addresses) {
  for (std::size_t index = 0; index < addresses.Count(); ++index)
    SendCommand(RcptToLine(addresses[index].Address), ReplyOk);
}
