#pragma once
// The one step that changes a message for writing; the writer itself only reads it.
#include "message/IdMessage.h"

// Sets what a written message carries, and stores it into the message as the mail format's
// defaults do: the message's Content-Type is replaced by the multipart type its parts call for
// (kept when it has no parts), with ";" and its CharSet appended; a text part without a content
// type or transfer encoding gets "text/plain" and "quoted-printable"; an attachment without a
// transfer encoding gets "base64", without a disposition "attachment", and a base64 attachment
// without a content type "application/octet-stream". Run it before every write: a message
// without parts gains another ";" and CharSet each time, as it always has.
void PrepareForWriting(TIdMessage& message);
