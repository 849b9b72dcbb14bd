#pragma once
// What a page shows that a sender should know of before sending it: images without alternative
// text, and links to files that only exist on the sender's machine.
#include <string>
#include <vector>

#include "platform/StringList.h"

struct PageFindings {
  std::vector<std::string> imagesWithoutAlt;  // the src of each <img> that has no alt attribute
  std::vector<std::string> localLinks;        // each href that is a file: URL or relative
};

// Reads the page (its lines joined by LF) as HTML. A merge field ("{{url}}"), a fragment ("#top")
// and a URL with a scheme other than file: ("https:", "mailto:") or a host ("//cdn...") are no local link.
PageFindings FindPageFindings(const TStringList& pageLines);
