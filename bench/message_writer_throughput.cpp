// How many send-run mails per second the writer produces: the message the send run builds from a
// page of 60 lines with two images of 70 KB (read and encoded again for every mail), about 190 KB,
// written through the dot-stuffer into a sink that only counts. The wire is not part of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/CountingSink.h"
#include "app/page/BuildMessage.h"
#include "app/page/InlineImages.h"
#include "mime/DotStuffingSink.h"
#include "mime/MessagePreparation.h"
#include "mime/MessageWriter.h"

namespace {

std::string WriteImage(const std::filesystem::path& folder, const std::string& name, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  const std::filesystem::path path = folder / name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

SendRunInput SendRunPage(const std::filesystem::path& folder) {
  SendRunInput input;
  input.sender = "sender@example.com";
  input.subject = "Spring offer";
  const std::string images[] = {WriteImage(folder, "t6.jpg", 70000), WriteImage(folder, "t7.jpg", 70000)};
  input.pageLines = TStringList{"<html>", "<body bgcolor=\"#ffffff\">"};
  for (const std::string& image : images) input.pageLines.Add("<img src=\"" + image + "\" alt=\"\">");
  for (int i = 0; i < 56; ++i)
    input.pageLines.Add("<p class=\"offer\">Line " + std::to_string(i) + ": prices = low, quality = high</p>");
  input.pageLines.Add("</body></html>");
  return input;
}

void BM_WriteSendRunMessage(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto message = BuildMessage(SendRunPage(folder), BuildImageExtensions());
  message->Recipients().SetAddressesText("rcpt@example.com");

  CountingSink counted;
  DotStuffingSink data(counted);
  MessageWriter writer;
  for (auto _ : state) {
    PrepareForWriting(*message);
    writer.Write(*message, data);
  }
  std::filesystem::remove_all(folder);

  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(counted.Bytes()));
  state.counters["mail_KB"] =
      static_cast<double>(counted.Bytes()) / 1024.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WriteSendRunMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
