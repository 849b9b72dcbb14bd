#pragma once
// The SMTP client: opens the conversation (greeting, EHLO or HELO, the authentication schemes the
// server offers), runs one mail transaction per message and ends the conversation with Quit. One
// object is at once the connection, the message writer and the SMTP client.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "message/IdMessage.h"
#include "smtp/IdMessageClient.h"
#include "smtp/SmtpSecuritySettings.h"
#include "platform/Persistent.h"
#include "platform/StringList.h"

enum TAuthenticationType { atNone, atLogin, atPlain, atXOAuth2 };

class TIdSMTP : public TIdMessageClient, public TPersistent {
public:
  TIdSMTP();

  // Published settings (Host and Port are the client's; Port starts at 25 here).
  TAuthenticationType AuthenticationType = atNone;
  std::string MailAgent;  // the value of the message's "X-Mailer" header; empty: no such header
  // The password (for XOAUTH2 the bearer token): sent only base64-encoded inside AUTH; never put in
  // a message text.
  std::string Password;
  std::string UserId;
  // TLS and the login's moment (smtp/SmtpSecurity.h); the defaults keep plain SMTP.
  SmtpSecuritySettings Security;
  // Mail data goes in BDAT chunks (RFC 3030) when the server offers CHUNKING and PIPELINING;
  // false keeps DATA whatever is offered.
  bool UseChunking = true;
  // The most bytes of one BDAT chunk.
  std::size_t ChunkSize = 65536;
  // Told what the person should know about the conversation's security (a certificate taken
  // without verification, STARTTLS refused under Auto); nothing is told without TLS settings.
  std::function<void(const std::string& text)> OnSecurityWarning;

  // Authentication has run on this connection; cleared by CloseConnection.
  bool AuthenticationDone() const { return authenticationDone_; }
  // The schemes the last EHLO reply offered, upper case, each once.
  const TStringList& OfferedAuthSchemes() const { return offeredAuthSchemes_; }
  // The keywords of the service extensions the last EHLO reply announced ("STARTTLS", "AUTH"),
  // upper case; empty after HELO.
  const TStringList& Extensions() const { return extensions_; }
  // The last EHLO reply announced this extension (a keyword as Extensions() holds it, any case).
  bool ExtensionOffered(std::string_view keyword) const;
  // The last EHLO reply offered SMTPUTF8: addresses outside ASCII may go as they are.
  bool SmtpUtf8Offered() const;
  // The last EHLO reply offered PIPELINING (RFC 2920): a transaction's commands may go as a group.
  bool PipeliningOffered() const;
  // The largest message the last EHLO reply announced with SIZE (RFC 1870), in bytes; 0 when it
  // announced none, or SIZE without a figure or with 0 (no fixed limit).
  std::uint64_t SizeLimit() const { return sizeLimit_; }
  // Whether mails may go as BDAT chunks, each mail's commands and chunks behind the last one's
  // without waiting: UseChunking, CHUNKING and PIPELINING offered, and no login due (its replies
  // decide whether anything may follow).
  bool ChunkingPossible() const;

  std::string_view ClassName() const override { return "TIdSMTP"; }
  // From another TIdSMTP: AuthenticationType, Host, MailAgent, Password, Port, UserId, UseChunking,
  // ChunkSize and Security. Any other
  // source is refused as the platform's default copy refuses it.
  void Assign(const TPersistent* source) override;

  // Connects, reads the 220 greeting and greets with EHLO, falling back to HELO; with Security set,
  // TLS and the early login come in their places (smtp/SmtpSecurity.h). A failure after the connect
  // ends the conversation (Quit unless TLS broke, socket closed) before it leaves.
  void OpenConnection() override;
  // Greets with EHLO, falling back to HELO, and learns the offered schemes and extensions anew.
  void Greet();
  // Writes "Quit" when connected (no reply awaited), then always closes the socket.
  void CloseConnection() override;

  virtual bool IsAuthSchemeOffered(TAuthenticationType type) const;
  // Runs the configured authentication; true when an exchange ran.
  virtual bool RunAuthentication();
  // One whole mail transaction: Rset, AUTH when due, Mail from, one RCPT per address, Data, the
  // message, ".". A failure leaves the connection open; the next SendMail's Rset starts afresh.
  virtual void SendMail(TIdMessage& message);

  // The same transaction in steps, for a run that goes on past a refusal: each command step
  // returns the reply code (its lines in ReplyLines()) instead of raising on a refusal. A lost
  // connection, an expired time limit or a failed authentication still raise.
  // Rset, then the configured authentication when the server offers it and it has not run yet.
  void ResetTransaction();
  // With SMTPUTF8 offered and an address of the transaction (`recipients` too) outside ASCII, the
  // command says SMTPUTF8.
  std::int16_t MailFrom(const std::string& address, const std::vector<std::string>& recipients = {});
  std::int16_t RcptTo(const std::string& address);
  std::int16_t StartData();
  // The message with its X-Mailer header, as SendMail writes it after the 354.
  void WriteMailData(TIdMessage& message);
  // Hands the data to the kernel, raises when the server has already hung up, then writes the
  // final "." and hands it over too: a failure raised here means the end of the data never left,
  // so the server cannot have taken the mail.
  void SendEndOfData();
  // The reply to the final "."; a failure here leaves open whether the server took the mail.
  std::int16_t ReadEndOfDataReply();

  // The same steps pipelined, for a server that offers PIPELINING: Rset, Mail from, one RCPT per
  // address and Data are written as one group, the very lines the steps above write, and leave
  // together at the first reply read. When the login is due, Rset and the login run first in
  // lock-step (ResetTransaction) and the group starts at Mail from.
  void WriteEnvelopeGroup(const std::string& from, const std::vector<std::string>& recipients);
  // The group's replies in order, one a call: Mail from's, each RCPT's, then Data's (the Rset's
  // decides nothing and is passed over). A refusal returns its code as the steps do.
  std::int16_t ReadEnvelopeReply();
  // Whether the next mail's group may be written before the reply to this mail's final "." is
  // read: PIPELINING offered and no login due (a login's replies would have to come first).
  bool GroupAheadPossible() const { return PipeliningOffered() && !LoginDue(); }

  // A chunked transaction (ChunkingPossible): Rset, Mail from and one RCPT per address written at
  // once, the very lines of the group above without its Data.
  void WriteChunkedEnvelope(const std::string& from, const std::vector<std::string>& recipients);
  // The message in BDAT chunks of at most ChunkSize bytes, as the writer makes it (no
  // dot-stuffing). `beforeLast` runs right before the last chunk leaves; a server that hung up
  // shows before it, as before the final "." of DATA. The last chunk is handed to the kernel.
  // Returns the number of chunks, one reply each.
  std::size_t WriteMailChunks(TIdMessage& message, const std::function<void()>& beforeLast);
  // The next reply of whatever was written ahead, whatever its code.
  std::int16_t ReadNextReply() { return ReadReply({}); }

protected:
  // Sets the message's "X-Mailer" header to MailAgent, then prepares it as every message is.
  void PrepareMessage(TIdMessage& message) override;

private:
  void CollectAuthSchemes(const TStringList& ehloReply);
  void CollectExtensions(const TStringList& ehloReply);
  void AddAuthSchemes(std::string_view schemeText);
  void AuthLogin();
  void SendRecipients(const TIdEMailAddressList& addresses);

  bool LoginDue() const;

  bool authenticationDone_ = false;
  bool resetReplyPending_ = false;  // the group began with Rset, whose reply is still unread
  TStringList offeredAuthSchemes_;
  TStringList extensions_;
  std::uint64_t sizeLimit_ = 0;
  std::string chunkRoom_;  // the BDAT chunk's buffer, its room reused from one message to the next
};
