#pragma once
// What a journal belongs to: a SHA-256 digest of the address list, the page and the settings that
// shape the message (subject and sender), so that a resumed run refuses a journal of another list.
#include <string>

struct SendRunInput;

// The digest in lower-case hexadecimal, 64 digits.
std::string CampaignFingerprint(const SendRunInput& input);
