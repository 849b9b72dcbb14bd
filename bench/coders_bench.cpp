// Throughput of the content coders through the MIME writer's protocol: an attachment file in
// 57-byte cycles through the base64 encoder, an HTML page one line per cycle (with CR LF appended)
// through the quoted-printable encoder. Reports MB/s of input and heap allocations per run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "coders/IdCoder.h"
#include "platform/StringList.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counts every allocation of the program, to show that the coders allocate per part, not per cycle.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::string BinaryFile(std::size_t size) {
  std::mt19937 random(57);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A page of about `size` bytes as pages come: indented markup, attributes in quotes, image
// references, text with some Big5 characters. With `minified`, a few lines of thousands of bytes.
TStringList HtmlPage(std::size_t size, bool minified) {
  const std::string pieces[] = {
      "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"4\" bgcolor=\"#FFFFFF\">",
      "  <tr><td align=\"center\"><img src=\"cid:images\\banner_2024.jpg\" width=\"600\" height=\"120\"></td></tr>",
      "    <p style=\"font-family: Arial, sans-serif; font-size: 14px; color: #333333;\">Dear customer,</p>",
      "    <p>Our spring catalogue is out: 40% off selected items until the end of the month. "
      "\xa5\xbb\xa4\xeb\xaf\x53\xbb\xf9\xa1\x41\xb1\xa1\xa6\xb7\xa5\xfa\xc1\xca\xa1\x49</p>",
      "    <a href=\"http://www.example.com/catalogue?id=2024&amp;lang=zh-TW\">See the catalogue</a>",
      "",
      "  </td></tr>",
      "<!-- footer -->",
  };
  TStringList page;
  std::size_t total = 0, next = 0;
  std::string line;
  while (total < size) {
    line += pieces[next++ % std::size(pieces)];
    if (!minified || line.size() > 4000) {
      total += line.size() + 2;
      page.Add(std::move(line));
      line.clear();
    }
  }
  return page;
}

void ReportRun(benchmark::State& state, std::size_t inputBytes, long allocationsBefore) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputBytes));
  state.counters["allocs/run"] = benchmark::Counter(
      static_cast<double>(allocations.load() - allocationsBefore) / static_cast<double>(state.iterations()));
}

// One attachment part: 57-byte cycles with a line break after each, appended to the staging data.
void Base64BinaryFile(benchmark::State& state) {
  const std::string file = BinaryFile(static_cast<std::size_t>(state.range(0)));
  std::string staged;
  staged.reserve((file.size() + 56) / 57 * 78);
  long before = allocations.load();
  for (auto _ : state) {
    auto coder = CoderRegistry().FindCoderEntry("image/jpeg", "base64", EncoderDirection)->CoderClass->Create();
    coder->DropNotifications = true;
    coder->AppendLineBreak = true;
    staged.clear();
    for (std::size_t at = 0; at < file.size(); at += 57) {
      coder->CodeCycle(std::string_view(file).substr(at, 57), staged);
    }
    benchmark::DoNotOptimize(staged.data());
  }
  ReportRun(state, file.size(), before);
}

// One text part: each page line with CR LF appended is a cycle, its coded text written at once.
void QuotedPrintablePage(benchmark::State& state, bool minified) {
  const TStringList page = HtmlPage(static_cast<std::size_t>(state.range(0)), minified);
  std::size_t inputBytes = page.Text().size();
  std::string input, coded;
  long before = allocations.load();
  for (auto _ : state) {
    auto coder =
        CoderRegistry().FindCoderEntry("text/html", "quoted-printable", EncoderDirection)->CoderClass->Create();
    coder->DropNotifications = true;
    for (const std::string& line : page) {
      input.assign(line).append("\r\n");
      coded.clear();
      coder->CodeCycle(input, coded);
      benchmark::DoNotOptimize(coded.data());
    }
  }
  ReportRun(state, inputBytes, before);
}

void QuotedPrintableHtmlPage(benchmark::State& state) { QuotedPrintablePage(state, false); }
void QuotedPrintableMinifiedPage(benchmark::State& state) { QuotedPrintablePage(state, true); }

BENCHMARK(Base64BinaryFile)->Arg(1 << 20)->Arg(120 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(QuotedPrintableHtmlPage)->Arg(30 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(QuotedPrintableMinifiedPage)->Arg(30 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
