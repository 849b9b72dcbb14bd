/*
 * Both checks walk the message's parts in order, pick out the attachments by their type and open
 * each one's file by name. The first reads the files to their end and gathers a reason for each
 * failure. The second only opens them and lets the stream's exception end the walk.
 */
#include "app/page/Preflight.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "message/IdMessage.h"
#include "platform/Stream.h"

namespace {

// Why the file cannot be read to its end, or empty when it can.
std::string ReadProblem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  std::array<char, 65536> block;
  std::string problem;
  // Opening alone proves too little: a directory opens with O_RDONLY and fails only when read.
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    // Taken before close(), which may change errno.
    if (got < 0) problem = std::strerror(errno);
    if (got <= 0) break;
  }
  ::close(fd);
  return problem;
}

}  // namespace

std::vector<std::string> UnreadableImages(const TIdMessage& message) {
  std::vector<std::string> unreadable;
  for (std::size_t i = 0; i < message.Parts().Count(); ++i) {
    const auto* image = dynamic_cast<const TIdAttachment*>(&message.Parts()[i]);
    if (!image) continue;
    const std::string problem = ReadProblem(image->FileName);
    if (!problem.empty()) unreadable.push_back(image->FileName + ": " + problem);
  }
  return unreadable;
}

void CheckImagesOpen(const TIdMessage& message) {
  // Each stream closes at the end of its iteration, so many images never hold many descriptors at
  // once.
  for (std::size_t i = 0; i < message.Parts().Count(); ++i)
    if (const auto* image = dynamic_cast<const TIdAttachment*>(&message.Parts()[i]))
      [[maybe_unused]] const TFileStream file(image->FileName, TFileStream::Mode::OpenRegular);
}
