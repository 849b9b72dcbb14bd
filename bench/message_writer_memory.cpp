// Writes one message with a 200 MB image into a sink that only counts, and reports the process's peak
// resident memory: the image is streamed through its staging file, so the peak must stay under
// 20 MB whatever the image's size. Exits with 1 when it does not.
//
//   message_writer_memory [image megabytes, default 200]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/CountingSink.h"
#include "app/page/BuildMessage.h"
#include "app/page/InlineImages.h"
#include "mime/DotStuffingSink.h"
#include "mime/MessagePreparation.h"
#include "mime/MessageWriter.h"

namespace {

long PeakRssKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void WriteImage(const std::filesystem::path& path, std::size_t megabytes) {
  std::vector<char> block(1 << 16);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < megabytes << 20; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ::setenv("TMPDIR", folder.c_str(), 1);  // the staging file goes there too
  const std::filesystem::path image = folder / "big.jpg";
  WriteImage(image, megabytes);
  const long before = PeakRssKilobytes();

  SendRunInput input;
  input.sender = "sender@example.com";
  input.subject = "Big picture";
  input.pageLines = TStringList{"<html><body><img src=\"" + image.string() + "\" alt=\"\"></body></html>"};
  const auto message = BuildMessage(input, BuildImageExtensions());
  message->Recipients().SetAddressesText("rcpt@example.com");

  const auto start = std::chrono::steady_clock::now();
  CountingSink counted;
  DotStuffingSink data(counted);
  PrepareForWriting(*message);
  MessageWriter().Write(*message, data);
  const std::uint64_t received = counted.Bytes();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = PeakRssKilobytes();
  std::filesystem::remove_all(folder);

  std::printf("image: %zu MB; mail written: %.1f MB in %.2f s (%.0f MB/s)\n", megabytes,
              static_cast<double>(received) / (1 << 20), seconds, static_cast<double>(received) / (1 << 20) / seconds);
  std::printf("peak RSS: %.1f MB before the write, %.1f MB after it (limit 20 MB)\n", before / 1024.0, peak / 1024.0);
  return peak < 20 * 1024 ? 0 : 1;
}
