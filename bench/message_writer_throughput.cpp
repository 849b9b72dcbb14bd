// How many send-run mails per second the writer puts on a loopback connection: the message of the
// send run (an empty plain text, an HTML page of 60 lines, two images of 70 KB read and encoded
// again for every mail), about 190 KB on the wire.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "DiscardingPeer.h"
#include "message/IdMessage.h"
#include "smtp/IdMessageClient.h"

namespace {

std::string WriteImage(const std::filesystem::path& folder, const std::string& name, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  const std::filesystem::path path = folder / name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

void BuildSendRunMessage(TIdMessage& message, const std::filesystem::path& folder) {
  message.From().SetText("sender@example.com");
  message.Subject = "Spring offer";
  message.Recipients().SetAddressesText("rcpt@example.com");
  message.Parts().Add<TIdText>().SetContentType("text/plain");
  const std::string images[] = {WriteImage(folder, "t6.jpg", 70000), WriteImage(folder, "t7.jpg", 70000)};
  TStringList page{"<html>", "<body bgcolor=\"#ffffff\">"};
  for (const std::string& image : images) page.Add("<img src=\"cid:" + image + "\">");
  for (int i = 0; i < 56; ++i) page.Add("<p class=\"offer\">Line " + std::to_string(i) + ": prices = low, quality = high</p>");
  page.Add("</body></html>");
  message.Parts().Add<TIdText>(page).SetContentType("text/html");
  for (const std::string& image : images) {
    auto& attachment = message.Parts().Add<TIdAttachment>(image);
    attachment.SetContentType("image/jpeg");
    attachment.SetContentDisposition("inline");
    attachment.ExtraHeaders().SetHeader("content-id", image);
  }
}

void BM_WriteSendRunMessage(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  TIdMessage message;
  BuildSendRunMessage(message, folder);

  DiscardingPeer peer;
  TIdMessageClient client;
  client.Host = "127.0.0.1";
  client.Port = peer.Port();
  client.OpenConnection();
  for (auto _ : state) client.WriteMessage(message);
  client.CloseConnection();
  const std::uint64_t bytes = peer.Finish();
  std::filesystem::remove_all(folder);

  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["mail_KB"] = static_cast<double>(bytes) / 1024.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WriteSendRunMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
