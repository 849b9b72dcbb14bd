#pragma once
// The checks a keep-going run makes before it connects: a campaign that would stop or fail every
// mail halfway through should not start.
#include <string>
#include <vector>

class TIdMessage;

inline constexpr std::string_view SUnreadableImages = "Cannot read these images the page references:";

// Opens and reads every image file the message attaches (relative paths from the working
// directory); returns "<path>: <reason>" for each one that cannot be read whole, in order.
std::vector<std::string> UnreadableImages(const TIdMessage& message);

// Opens every image file the message attaches as the writer will open it; the first that cannot be
// opened fails with the writer's own error ("Cannot open file ..."), so that a run finds a missing
// image before it connects instead of in the middle of a mail's data.
void CheckImagesOpen(const TIdMessage& message);
