#pragma once
// What a journal belongs to: a SHA-256 digest of the address list, the page and the settings that
// shape the message (subject and sender), so that a resumed run refuses a journal of another list.
#include <string>

class TAddressList;
struct SendRunInput;

// The digest in lower-case hexadecimal, 64 digits, of `list` and of the page, subject and sender of
// `input` (its address lines are not read).
std::string CampaignFingerprint(const TAddressList& list, const SendRunInput& input);
