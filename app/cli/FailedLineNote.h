#pragma once
// What the headless command adds below the "Failed: " line of a mail: a server's refusal such as
// "553 5.1.3 Error: malformed address" does not say which of thousands of list lines it was.
#include <string>
#include <string_view>

#include "app/delivery/SendRun.h"

// "at line 7 of my-list.txt: judy@example.com; 6 mails were sent before it": the failed line's
// number (from 1) in the list file, its text (trimmed, cut short when it is long) and the mails
// sent before it.
std::string FailedLineNote(const SendRunResult& result, std::string_view listPath);
