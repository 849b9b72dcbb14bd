/*
 * Puts a message back to its empty state, header fields and content separately; no reset here
 * touches NoDecode.
 */
#include "message/IdMessage.h"

// ResetAll is virtual, but during construction this class's version runs, not a descendant's
// override.
TIdMessage::TIdMessage() { ResetAll(); }

void TIdMessage::SetUseNowForDate(bool value) {
  if (value) Date = 0;
}

void TIdMessage::ResetAll() {
  ResetHeader();
  ResetBody();
}

void TIdMessage::ResetBody() {
  parts_.Clear();
  body_.Clear();
}

void TIdMessage::ResetHeader() {
  ccList_.Clear();
  bccList_.Clear();
  Date = 0;
  from_.SetText("");
  newsGroups_.Clear();
  Organization.clear();
  References.clear();
  replyTo_.Clear();
  Subject.clear();
  recipients_.Clear();
  Priority = mpNormal;
  receiptRecipient_.SetText("");
  ContentType.clear();
  CharSet.clear();
  ContentTransferEncoding.clear();
  sender_.SetText("");
  extraHeaders_.Clear();
  SetUseNowForDate(true);
}
