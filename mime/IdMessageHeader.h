#pragma once
// The header block of a message: which header lines it gets, in which order and in which form.
#include <string>

#include "message/IdHeaderList.h"
#include "message/IdMessage.h"
#include "platform/StringList.h"

// The message's header lines as a new list: From, Subject, To, Cc, Newsgroups, Content-Type,
// MIME-Version, Content-Transfer-Encoding, Sender, Reply-To, Organization,
// Disposition-Notification-To, References, Date, X-Priority, X-Library, each only when its value
// is non-empty, then the message's ExtraHeaders unchanged. The message itself is not changed.
TIdHeaderList BuildHeader(const TIdMessage& message);

// The items joined by ","; an item holding a control character, a blank, a double quote or a comma
// is put in double quotes with its inner double quotes doubled.
std::string CommaText(const TStringList& items);
