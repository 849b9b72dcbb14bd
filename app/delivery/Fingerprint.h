#pragma once
// What a journal belongs to: a SHA-256 digest of the address list, the page and the settings that
// shape the message (subject, sender and the attached files' names and contents), so that a resumed run refuses a journal of another list.
#include <string>

class TAddressList;
struct SendRunInput;

// The digest in lower-case hexadecimal, 64 digits, of `list` and of the page, subject and sender of
// `input` and of its attached files (its address lines are not read). An attached file that
// cannot be read fails as opening it does.
std::string CampaignFingerprint(const TAddressList& list, const SendRunInput& input);
