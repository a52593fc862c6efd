// UrlEncode and UrlDecode over a 16 MiB mixed ASCII/Chinese text in memory, against Python's
// urllib.parse.quote(text, safe="") and unquote timed on the same text in the same run (one
// command-line argument is limited to 128 KiB on Linux, so both sides are measured in-process).
// Prints the ratios after the benchmark table (target: ours at least 10 x faster), then each
// engine's speed in GB/s of its input (the text's UTF-8 bytes when encoding, the escaped text when
// decoding) for the mixed text and for the worst case, Chinese only, where every byte is escaped
// (target: at least 1 GB/s on one core, from the CPU time, so that a loaded machine does not
// count the time the bench waits for a core).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "text/utf8.h"
#include "tools/url.h"

namespace {

constexpr size_t kTextBytes = 16u << 20;

// Words of ASCII letters and digits, blanks, punctuation and runs of common Chinese characters;
// about half of the UTF-8 bytes are Chinese.
const std::u16string& Text() {
  static const std::u16string text = [] {
    std::mt19937 rng(16);
    const std::u16string chinese = u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处理";
    const std::string ascii = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::u16string punctuation = u" ,.:/?&=#-_~!*()+";
    std::u16string t;
    size_t bytes = 0;
    while (bytes < kTextBytes) {
      size_t n = 1 + rng() % 8;
      if (rng() % 2) {
        for (size_t i = 0; i < n; ++i) t += chinese[rng() % chinese.size()];
        bytes += 3 * n;
      } else {
        for (size_t i = 0; i < 3 * n; ++i) t += static_cast<char16_t>(ascii[rng() % ascii.size()]);
        bytes += 3 * n;
      }
      t += punctuation[rng() % punctuation.size()];
      bytes += 1;
    }
    return t;
  }();
  return text;
}

// The worst case: Chinese characters only, every UTF-8 byte escaped (three bytes out per byte).
const std::u16string& WorstText() {
  static const std::u16string text = [] {
    std::mt19937 rng(17);
    std::u16string t;
    for (size_t i = 0; i < kTextBytes / 3; ++i) t += static_cast<char16_t>(0x4E00 + rng() % 0x5000);
    return t;
  }();
  return text;
}

std::string EncodeOf(const std::u16string& t) {
  text::HeapBuf out;
  text::ErrMessage message;
  tools::UrlEncode(t.data(), static_cast<int32_t>(t.size()), 0, false, false, out, message.Buf());
  return std::string(out.AsBytes());
}

const std::string& Encoded() {
  static const std::string encoded = EncodeOf(Text());
  return encoded;
}

const std::string& WorstEncoded() {
  static const std::string encoded = EncodeOf(WorstText());
  return encoded;
}

size_t Utf8Bytes() { return text::Utf8LengthOf(Text()); }

void Encode(benchmark::State& state, const std::u16string& t, int encoding) {
  for (auto _ : state) {
    text::HeapBuf out;
    text::ErrMessage message;
    bool ok = tools::UrlEncode(t.data(), static_cast<int32_t>(t.size()), encoding, false, false,
                               out, message.Buf());
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text::Utf8LengthOf(t)));
}

void BM_UrlEncode(benchmark::State& state) { Encode(state, Text(), 0); }
BENCHMARK(BM_UrlEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UrlEncodeWorst(benchmark::State& state) { Encode(state, WorstText(), 0); }
BENCHMARK(BM_UrlEncodeWorst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UrlEncodeGbk(benchmark::State& state) { Encode(state, Text(), 1); }
BENCHMARK(BM_UrlEncodeGbk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UrlEncodeGbkWorst(benchmark::State& state) { Encode(state, WorstText(), 1); }
BENCHMARK(BM_UrlEncodeGbkWorst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UrlDecode(benchmark::State& state) {
  const std::string& e = Encoded();
  for (auto _ : state) {
    text::HeapBuf out;
    text::ErrMessage message;
    bool ok = tools::UrlDecode(reinterpret_cast<const uint8_t*>(e.data()),
                               static_cast<int32_t>(e.size()), false, out, message.Buf());
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.size()));
}
BENCHMARK(BM_UrlDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// With the conversion back to text, as unquote returns a str.
void DecodeText(benchmark::State& state, const std::string& e) {
  for (auto _ : state) {
    text::HeapBuf out;
    text::ErrMessage message;
    bool ok = tools::UrlDecodeText(reinterpret_cast<const uint8_t*>(e.data()),
                                   static_cast<int32_t>(e.size()), 0, false, out, message.Buf());
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.size()));
}

void BM_UrlDecodeText(benchmark::State& state) { DecodeText(state, Encoded()); }
BENCHMARK(BM_UrlDecodeText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UrlDecodeTextWorst(benchmark::State& state) { DecodeText(state, WorstEncoded()); }
BENCHMARK(BM_UrlDecodeTextWorst)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the time per iteration of every run beside the usual console table.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds, cpuSeconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        const double n = static_cast<double>(r.iterations);
        seconds[r.benchmark_name()] = r.real_accumulated_time / n;
        cpuSeconds[r.benchmark_name()] = r.cpu_accumulated_time / n;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

const char kPython[] = R"PY(
import sys, time, statistics
from urllib.parse import quote, unquote
text = open(sys.argv[1], encoding="utf-8").read()
expected = open(sys.argv[2], encoding="ascii").read()
def median_time(f, arg, runs=5):
    times = []
    for _ in range(runs):
        t = time.perf_counter(); r = f(arg); times.append(time.perf_counter() - t)
    return statistics.median(times), r
qt, q = median_time(lambda s: quote(s, safe=""), text)
ut, u = median_time(unquote, expected)
print(qt, ut, int(q == expected), int(u == text))
)PY";

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  const std::string textPath = dir + "/quenlar_url_bench_text.txt";
  const std::string encodedPath = dir + "/quenlar_url_bench_encoded.txt";
  const std::string scriptPath = dir + "/quenlar_url_bench.py";
  std::ofstream(textPath, std::ios::binary) << text::Utf16ToUtf8(Text());
  std::ofstream(encodedPath, std::ios::binary) << Encoded();
  std::ofstream(scriptPath, std::ios::binary) << kPython;
  std::printf("text: %zu UTF-8 bytes (%zu UTF-16 units); encoded: %zu bytes\n", Utf8Bytes(),
              Text().size(), Encoded().size());

  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();

  std::string command = "python3 " + scriptPath + " " + textPath + " " + encodedPath;
  FILE* pipe = popen(command.c_str(), "r");
  double quoteSeconds = 0, unquoteSeconds = 0;
  int sameQuote = 0, sameUnquote = 0;
  bool read = pipe && std::fscanf(pipe, "%lf %lf %d %d", &quoteSeconds, &unquoteSeconds,
                                  &sameQuote, &sameUnquote) == 4;
  if (pipe) pclose(pipe);
  std::remove(textPath.c_str());
  std::remove(encodedPath.c_str());
  std::remove(scriptPath.c_str());
  if (!read) {
    std::printf("python3 did not answer\n");
    return 1;
  }
  std::printf("\npython quote(text, safe=\"\"): %.1f ms (same text as UrlEncode: %s)\n",
              quoteSeconds * 1e3, sameQuote ? "yes" : "NO");
  std::printf("python unquote(encoded):      %.1f ms (same text as the original: %s)\n",
              unquoteSeconds * 1e3, sameUnquote ? "yes" : "NO");
  // Names carry suffixes such as "/real_time".
  auto find = [&](const std::map<std::string, double>& times, const char* name) {
    for (const auto& [run, seconds] : times) {
      if (run == name || run.rfind(std::string(name) + "/", 0) == 0) return seconds;
    }
    return 0.0;
  };
  auto ratio = [&](const char* name, double peer) {
    const double seconds = find(recorder.seconds, name);
    if (seconds > 0) {
      std::printf("%-22s %8.1f ms -> %.1f x faster than python (target >= 10)\n", name,
                  seconds * 1e3, peer / seconds);
    }
  };
  ratio("BM_UrlEncode", quoteSeconds);
  ratio("BM_UrlDecode", unquoteSeconds);
  ratio("BM_UrlDecodeText", unquoteSeconds);

  std::printf("\nGB/s of input on one core (CPU time; wall time in brackets), target >= 1:\n");
  const size_t worstBytes = text::Utf8LengthOf(WorstText());
  const struct {
    const char* name;
    size_t bytes;
    bool targeted;
  } rows[] = {
      {"BM_UrlEncode", Utf8Bytes(), true},          {"BM_UrlEncodeWorst", worstBytes, true},
      {"BM_UrlEncodeGbk", Utf8Bytes(), true},       {"BM_UrlEncodeGbkWorst", worstBytes, true},
      {"BM_UrlDecode", Encoded().size(), false},    {"BM_UrlDecodeText", Encoded().size(), true},
      {"BM_UrlDecodeTextWorst", WorstEncoded().size(), true},
  };
  for (const auto& row : rows) {
    const double cpu = find(recorder.cpuSeconds, row.name), wall = find(recorder.seconds, row.name);
    if (cpu <= 0 || wall <= 0) continue;
    const double rate = static_cast<double>(row.bytes) / cpu / 1e9;
    std::printf("%-22s %6.2f GB/s (%.2f)%s\n", row.name, rate,
                static_cast<double>(row.bytes) / wall / 1e9,
                !row.targeted ? "" : rate >= 1.0 ? "  meets the target" : "  BELOW the target");
  }
  return 0;
}
