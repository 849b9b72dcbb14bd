/*
 * Copies one MIME part's settings onto another, each descendant running the base Assign before
 * copying its own fields.
 */
#include "message/IdMessageParts.h"

#include <typeinfo>

void TIdMessagePart::Assign(const TPersistent* source) {
  // The exact class match is what makes the static_casts here and in the descendants valid.
  if (!source || typeid(*source) != typeid(*this)) AssignError(source);
  const auto& part = static_cast<const TIdMessagePart&>(*source);
  // An empty value removes the target's header; EncodedFilePath is not copied.
  SetContentTransfer(part.ContentTransfer());
  SetContentType(part.ContentType());
  extraHeaders_.Assign(part.extraHeaders_);
}

void TIdText::Assign(const TPersistent* source) {
  TIdMessagePart::Assign(source);  // refuses any other class
  body_.Assign(static_cast<const TIdText&>(*source).body_);
}

void TIdAttachment::Assign(const TPersistent* source) {
  TIdMessagePart::Assign(source);  // refuses any other class
  const auto& attachment = static_cast<const TIdAttachment&>(*source);
  SetContentDisposition(attachment.ContentDisposition());
  FileName = attachment.FileName;
  NameParameter = attachment.NameParameter;
  AttachedFile = attachment.AttachedFile;
}
