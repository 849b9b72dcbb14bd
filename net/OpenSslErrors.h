#pragma once
// OpenSSL's own words for a failure, for messages a person reads.
#include <string>

// The reason of the most recent error on this thread's OpenSSL error queue ("wrong version
// number"), or `fallback` when the queue is empty; the queue is emptied.
std::string TakeOpenSslReason(const std::string& fallback);
