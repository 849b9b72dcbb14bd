#pragma once
// The one message a send run sends to every address line.
#include <memory>

#include "app/input/RunInput.h"
#include "message/IdMessage.h"
#include "platform/StringList.h"

// Rewrites every page line (collecting the image files), then builds the message: From and Subject
// from the settings, Content-Type "multipart/mixed", the rewritten lines as Body, an empty
// "text/plain" part (with the mail settings' textFromHtml: "text/plain; charset=..." holding the
// page's text, HtmlToText.h) and a "text/html; charset=..." part with the rewritten lines, then one inline
// "image/jpeg" attachment per image file, in order, whose "content-id" is the path as written.
// With the HTML-aware images (input.inlineImages) the page is rewritten whole (HtmlImages.h) and
// each distinct image file is one inline part of its real type, with "Content-ID: <id>" and its
// name in the page's charset; a reference that cannot be sent fails here, before any connection.
// The mail settings' attachments follow as parts of their own (AttachedFiles.h).
// Recipients stay empty: the run sets them per address line.
std::unique_ptr<TIdMessage> BuildMessage(const SendRunInput& input, const TStringList& imageExtensions);
