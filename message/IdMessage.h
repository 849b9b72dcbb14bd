#pragma once
// The in-memory mail message: header fields, address lists, extra headers, the plain body and the
// MIME parts. A new message is empty (after ResetAll); writing a message stores the writer's
// defaults back into it.
#include <string>
#include <string_view>

#include "message/IdEMailAddress.h"
#include "message/IdHeaderList.h"
#include "message/IdMessageExceptions.h"
#include "message/IdMessageParts.h"
#include "platform/Persistent.h"
#include "platform/StringList.h"

enum TIdMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

class TIdMessage : public TPersistent {
public:
  TIdMessage();
  TIdMessage(const TIdMessage&) = delete;
  TIdMessage& operator=(const TIdMessage&) = delete;

  // Owned lists and items; writing Body, NewsGroups or ExtraHeaders copies the given lines.
  TStringList& Body() { return body_; }
  const TStringList& Body() const { return body_; }
  void SetBody(const TStringList& lines) { body_.Assign(lines); }
  TStringList& NewsGroups() { return newsGroups_; }
  const TStringList& NewsGroups() const { return newsGroups_; }
  void SetNewsGroups(const TStringList& lines) { newsGroups_.Assign(lines); }
  TIdHeaderList& ExtraHeaders() { return extraHeaders_; }
  const TIdHeaderList& ExtraHeaders() const { return extraHeaders_; }
  void SetExtraHeaders(const TStringList& lines) { extraHeaders_.Assign(lines); }

  TIdEMailAddressList& Recipients() { return recipients_; }
  const TIdEMailAddressList& Recipients() const { return recipients_; }
  TIdEMailAddressList& CCList() { return ccList_; }
  const TIdEMailAddressList& CCList() const { return ccList_; }
  TIdEMailAddressList& BccList() { return bccList_; }
  const TIdEMailAddressList& BccList() const { return bccList_; }
  TIdEMailAddressList& ReplyTo() { return replyTo_; }
  const TIdEMailAddressList& ReplyTo() const { return replyTo_; }

  TIdEMailAddressItem& From() { return from_; }
  const TIdEMailAddressItem& From() const { return from_; }
  TIdEMailAddressItem& Sender() { return sender_; }
  const TIdEMailAddressItem& Sender() const { return sender_; }
  TIdEMailAddressItem& ReceiptRecipient() { return receiptRecipient_; }
  const TIdEMailAddressItem& ReceiptRecipient() const { return receiptRecipient_; }

  TIdMessageParts& Parts() { return parts_; }
  const TIdMessageParts& Parts() const { return parts_; }

  std::string CharSet;
  std::string ContentType;
  std::string ContentTransferEncoding;
  // Days since 30 December 1899, local time; 0 dates the mail when its header is generated.
  double Date = 0;
  bool NoDecode = false;
  std::string Organization;
  TIdMessagePriority Priority = mpNormal;
  std::string References;
  std::string Subject;

  // Whether the mail is dated when its header is generated (Date is 0). Writing true sets Date to
  // 0; writing false leaves Date as it is.
  bool UseNowForDate() const { return Date == 0; }
  void SetUseNowForDate(bool value);

  // ResetHeader, then ResetBody.
  virtual void ResetAll();
  // Empties every header field; NoDecode, Body and the parts stay.
  void ResetHeader();
  // Destroys all parts and empties Body.
  void ResetBody();

  std::string_view ClassName() const override { return "TIdMessage"; }

private:
  TStringList body_;
  TIdEMailAddressList recipients_{this};
  TIdEMailAddressList bccList_{this};
  TIdEMailAddressList ccList_{this};
  TIdMessageParts parts_{this};
  TStringList newsGroups_;
  TIdEMailAddressItem from_;
  TIdEMailAddressList replyTo_{this};
  TIdEMailAddressItem sender_;
  TIdHeaderList extraHeaders_;
  TIdEMailAddressItem receiptRecipient_;
};
