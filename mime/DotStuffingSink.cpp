#include "mime/DotStuffingSink.h"

void DotStuffingSink::WriteLine(std::string_view line) {
  if (line.find('\n') != std::string_view::npos) {
    WriteText(line);
    inner_.WriteLine("");
  } else {
    if (atLineStart_ && !line.empty() && line.front() == '.') inner_.WriteText(".");
    inner_.WriteLine(line);  // one write, so a line and its CR LF leave together
  }
  atLineStart_ = true;
}

void DotStuffingSink::WriteText(std::string_view text) {
  std::size_t pending = 0;  // start of the bytes not yet passed on
  std::size_t at = 0;
  while (at < text.size()) {
    if (atLineStart_ && text[at] == '.') {
      inner_.WriteText(text.substr(pending, at - pending));
      inner_.WriteText(".");
      pending = at;
    }
    const std::size_t lineFeed = text.find('\n', at);
    if (lineFeed == std::string_view::npos) {
      atLineStart_ = false;
      break;
    }
    at = lineFeed + 1;
    atLineStart_ = true;
  }
  inner_.WriteText(text.substr(pending));
}
