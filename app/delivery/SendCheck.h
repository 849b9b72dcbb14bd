#pragma once
// What a sender should know before a run, found without a connection: the mail as it will go out
// (its size, the page's size and images and their widths, alt texts, local links, the text part), the list (merge
// fields no column fills, addresses that repeat or cannot be addresses) and what receivers look for
// (Message-ID, List-Unsubscribe, DKIM). Each finding has a severity and, where an option mends it,
// that option.
#include <cstdint>
#include <string>
#include <vector>

#include "app/input/RunInput.h"

enum class CheckSeverity { Note, Warning, Error };

struct CheckFinding {
  CheckSeverity severity = CheckSeverity::Note;
  std::string text;
  std::string remedy;  // the option that mends it ("--text-from-html"), or empty
};

// Gmail shows "[Message clipped]" past about this much HTML.
inline constexpr std::uint64_t ClippedHtmlBytes = 102 * 1024;
// An image this large makes every mail heavy.
inline constexpr std::uint64_t LargeImageBytes = 1024 * 1024;
// An image wider than this is far larger than any mail shows it.
inline constexpr std::uint32_t WideImagePixels = 2000;
// Postfix's default message_size_limit, the limit many relays keep.
inline constexpr std::uint64_t CommonSizeLimit = 10240000;

// The findings for the run `input` describes (its list loaded; an empty list checks the mail for
// one recipient), worst first and in the order found within a severity. Works in the page's folder
// while it checks, as the run does.
std::vector<CheckFinding> CheckSend(const SendRunInput& input);

// The findings of the mail's content alone (the page, the sizes of its images and attached files),
// which a send run checks before it connects: an error is a mail no reader can use as it was meant
// (a link to a file on this machine). A mail that cannot be built is left to the run to report.
std::vector<CheckFinding> CheckContent(const SendRunInput& input);

// The mail of the list's first recipient (of "reader@example.com" without a list) as the run would
// write it, built in the page's folder; empty when the list has no recipient. What cannot be built
// fails with its exception.
std::string FirstMail(const SendRunInput& input);

// 0 when nothing was found worse than a note, 1 with a warning, 2 with an error.
int CheckExitStatus(const std::vector<CheckFinding>& findings);
