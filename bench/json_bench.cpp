// JsonTransform over an in-memory document of about 100 MiB: validate, minify and format.
// `json_bench --write-doc=<path> [--mib=N]` only writes the generated document (used by json.sh).
// The document is pretty-printed with four blanks and LF, so that formatting it with two blanks
// and CR LF fits the output's first block (input length + 16) and the 64 MiB ceiling never
// applies; a compact document of this size cannot be formatted by design.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(QUENLAR_BENCH_SIMDJSON)
#include <simdjson.h>
#endif

#include <algorithm>
#include <chrono>
#include <vector>

#include "text/err_buf.h"
#include "text/heap_buf.h"
#include "tools/json.h"
#include "tools/json_fast.h"

namespace {

// Builds a repeatable JSON array in memory and times the JSON code against it. DocWriter appends
// records to a caller-owned string, and its fixed seed makes the same target size give the same
// bytes on each run. Doc() builds that text once, on first use, from docMib, so main has to read
// --mib=N before anything calls Doc(). From there main either compares with simdjson, writes the
// document to disk, or hands over to the registered benchmarks, which share the one cached
// document.
class DocWriter {
 public:
  explicit DocWriter(std::string& out) : out_(out) {}

  // The size is tested before each record, so the text passes targetBytes by at most one record
  // plus the closing bracket. A target of 0 skips the loop and still gives a valid empty array.
  void Document(size_t targetBytes) {
    out_ += "[";
    bool first = true;
    while (out_.size() < targetBytes) {
      // The comma goes in front of each record after the first, so none is left trailing before
      // the closing bracket.
      out_ += first ? "\n" : ",\n";
      first = false;
      Record(1);
    }
    out_ += "\n]\n";
  }

 private:
  // A linear congruential step modulo 2^32. The low bits of such a generator repeat after very few
  // steps (the lowest simply alternates), so they are shifted out before callers take small
  // remainders such as % 2 or % 4.
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  void Indent(int level) { out_.append(static_cast<size_t>(level) * 4, ' '); }
  void Key(int level, const char* key) {
    Indent(level);
    out_ += '"';
    out_ += key;
    out_ += "\": ";
  }
  void Text() {
    // The pieces are already escaped for JSON: "\\n" here is a backslash and an n in the document.
    // A new piece must be valid inside a JSON string, and the % 16 below must match the number of
    // entries.
    static const char* kPieces[] = {"user", "名字", "Ärger", "data", " ", "\\n", "\\\"quoted\\\"",
                                    "\\u00e9", "\\t", "path\\/to", "数据处理", "😀", "lorem ipsum dolor",
                                    "sit amet, consectetur", "\\\\", "ünïcödé"};
    out_ += '"';
    int n = 1 + static_cast<int>(Next() % 6);
    for (int i = 0; i < n; ++i) out_ += kPieces[Next() % 16];
    out_ += '"';
  }
  // Covers the number forms: integer, negative fraction, small negative exponent (7.41e-12), and a
  // fixed one with capital E, plus sign and a leading zero in the exponent. Each Next() has its
  // own statement, which fixes the order of the draws.
  void Number() {
    switch (Next() % 4) {
      case 0: out_ += std::to_string(Next() % 100000); break;
      case 1:
        out_ += '-';
        out_ += std::to_string(Next() % 1000);
        out_ += '.';
        out_ += std::to_string(Next() % 100);
        break;
      case 2:
        out_ += std::to_string(Next() % 10);
        out_ += '.';
        out_ += std::to_string(Next() % 1000);
        out_ += "e-";
        out_ += std::to_string(Next() % 20);
        break;
      default: out_ += "1.50E+03"; break;
    }
  }
  // Appends one object without a trailing line feed, because Document adds the separator. At level
  // 1 the braces sit at 4 blanks, the keys at 8 and the tags at 12.
  void Record(int level) {
    Indent(level);
    out_ += "{\n";
    Key(level + 1, "id");
    out_ += std::to_string(++id_);
    out_ += ",\n";
    Key(level + 1, "name");
    Text();
    out_ += ",\n";
    Key(level + 1, "score");
    Number();
    out_ += ",\n";
    Key(level + 1, "active");
    out_ += Next() % 2 ? "true" : "false";
    out_ += ",\n";
    Key(level + 1, "parent");
    out_ += "null,\n";
    Key(level + 1, "tags");
    out_ += "[\n";
    int tags = 1 + static_cast<int>(Next() % 4);
    for (int i = 0; i < tags; ++i) {
      Indent(level + 2);
      Text();
      out_ += i + 1 < tags ? ",\n" : "\n";
    }
    Indent(level + 1);
    out_ += "],\n";
    Key(level + 1, "point");
    out_ += "{\n";
    Key(level + 2, "x");
    Number();
    out_ += ",\n";
    Key(level + 2, "y");
    Number();
    out_ += ",\n";
    Key(level + 2, "empty");
    // Empty containers have nothing to put on lines of their own, so both kinds appear in the
    // document.
    out_ += Next() % 2 ? "[]" : "{}";
    out_ += "\n";
    Indent(level + 1);
    out_ += "}\n";
    Indent(level);
    out_ += "}";
  }

  std::string& out_;
  uint32_t state_ = 12345;
  uint64_t id_ = 0;
};

size_t docMib = 100;  // --mib=N

const std::string& Doc() {
  static const std::string doc = [] {
    std::string s;
    // The spare MiB takes the last record's overshoot, so the string does not reallocate while it
    // grows.
    s.reserve((docMib + 1) << 20);
    DocWriter(s).Document(docMib << 20);
    return s;
  }();
  return doc;
}

// Shared body of the three JsonTransform benchmarks. The output buffer lives inside the loop, so
// each iteration starts with an empty one and its release is part of the measured time.
void RunMode(benchmark::State& state, int mode) {
  const std::string& doc = Doc();
  std::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  text::ErrMessage message;
  int64_t outBytes = 0;
  for (auto _ : state) {
    text::HeapBuf out;
    if (!tools::JsonTransform(input, mode, tools::kJsonIndentTwo, &out, nullptr, nullptr,
                              message.Buf())) {
      state.SkipWithError("JsonTransform failed");
      break;
    }
    outBytes = out.Length();
    benchmark::DoNotOptimize(out.Data());
  }
  // Throughput counts input bytes in every mode, which keeps the modes comparable although their
  // outputs differ in size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
  state.counters["input_mib"] = static_cast<double>(doc.size()) / (1 << 20);
  state.counters["output_mib"] = static_cast<double>(outBytes) / (1 << 20);
}

void BM_JsonValidate(benchmark::State& state) { RunMode(state, tools::kJsonValidate); }
// The vector pass on the calling thread alone, in one piece: what one core does.
void BM_JsonValidateOneThread(benchmark::State& state) {
  const std::string& doc = Doc();
  const auto* bytes = reinterpret_cast<const uint8_t*>(doc.data());
  const auto length = static_cast<int32_t>(doc.size());
  // Rounds up to a multiple of 64, so that one piece covers the whole document: 100 bytes give 163
  // / 64 * 64 = 128.
  const int32_t whole = (length + 63) / 64 * 64;
  for (auto _ : state) {
    if (!tools::json_fast::ValidateInPieces(bytes, length, whole, 1)) {
      state.SkipWithError("the vector pass did not confirm the document");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
void BM_JsonMinify(benchmark::State& state) { RunMode(state, tools::kJsonMinify); }
void BM_JsonFormat(benchmark::State& state) { RunMode(state, tools::kJsonFormat); }
// Reference point for a loaded machine: a plain scalar loop that copies the tokens and drops
// the blanks outside strings, without any checking.
void BM_PlainTokenCopy(benchmark::State& state) {
  const std::string& doc = Doc();
  // Blanks are only dropped, so the output never outgrows the input and one buffer serves all
  // iterations.
  std::string out(doc.size(), '\0');
  for (auto _ : state) {
    char* o = out.data();
    bool inString = false;
    for (size_t i = 0; i < doc.size(); ++i) {
      char ch = doc[i];
      if (inString) {
        if (ch == '\\') {
          *o++ = ch;
          // Takes the escaped character along with its backslash, so that the quote in \" does not
          // end the string.
          ch = doc[++i];
        } else if (ch == '"') {
          inString = false;
        }
      } else if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') {
        continue;
      } else if (ch == '"') {
        inString = true;
      }
      *o++ = ch;
    }
    benchmark::DoNotOptimize(o);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

// Wall-clock time: validate spreads large documents over threads.
BENCHMARK(BM_PlainTokenCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JsonValidate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JsonValidateOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JsonMinify)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JsonFormat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// One thread, warm, in memory: the vector pass beside simdjson's DOM parser (which validates the
// same and builds its tape), on the pretty document and on its compact form, in turn for five
// rounds; prints the median of our speed over simdjson's (target >= 1.0).
int VersusSimdjson() {
#if defined(QUENLAR_BENCH_SIMDJSON)
  using Clock = std::chrono::steady_clock;
  const std::string& pretty = Doc();
  std::string compact;
  compact.reserve(pretty.size());
  {
    bool inString = false;
    for (size_t i = 0; i < pretty.size(); ++i) {
      const char ch = pretty[i];
      if (inString) {
        compact += ch;
        // The escaped character is copied at once, so an escaped quote cannot flip inString.
        if (ch == '\\') compact += pretty[++i];
        else if (ch == '"') inString = false;
      } else if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\t') {
        compact += ch;
        inString = ch == '"';
      }
    }
  }
  // One parser serves all runs, so its buffers are reused after the first parse.
  simdjson::dom::parser parser;
  for (const auto& [name, doc] : {std::pair<const char*, const std::string*>{"pretty", &pretty},
                                  std::pair<const char*, const std::string*>{"compact", &compact}}) {
    // simdjson reads past the end of its input and needs padding there; the copy is made outside
    // the timed runs.
    const simdjson::padded_string padded(*doc);
    const auto* bytes = reinterpret_cast<const uint8_t*>(doc->data());
    const auto length = static_cast<int32_t>(doc->size());
    const int32_t whole = (length + 63) / 64 * 64;
    // Fastest of three runs in seconds, which filters out interruptions. A refusal returns -1,
    // which no real duration can equal.
    auto best = [](auto run) {
      double fastest = 1e9;
      for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        if (!run()) return -1.0;
        fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
      }
      return fastest;
    };
    std::vector<double> ratios, avx2Ratios;
    double ours = 0, avx2 = 0, peer = 0;
    for (int round = 0; round < 5; ++round) {
      ours = best([&] { return tools::json_fast::ValidateInPieces(bytes, length, whole, 1); });
      avx2 = best([&] {
        return tools::json_fast::ValidateInPieces(bytes, length, whole, 1, tools::json_fast::Kernel::kAvx2);
      });
      peer = best([&] { return parser.parse(padded).error() == simdjson::SUCCESS; });
      if (ours < 0 || avx2 < 0 || peer < 0) {
        std::printf("%s: a validator refused the document\n", name);
        return 1;
      }
      // Both values are times, so peer over ours is our relative speed: 0.05 s against 0.04 s
      // gives 1.25.
      ratios.push_back(peer / ours);
      avx2Ratios.push_back(peer / avx2);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(avx2Ratios.begin(), avx2Ratios.end());
    const double mib = static_cast<double>(doc->size()) / (1 << 20);
    // The MiB/s figures come from the last round, while the two ratios are medians: index 2 of
    // five sorted values.
    std::printf("%-8s %7.1f MiB: ours (%s) %6.0f MiB/s, AVX2 kernel %6.0f MiB/s, simdjson (%s) %6.0f MiB/s\n"
                "         speed over simdjson's, median of 5: %.2f (target >= 1.0); AVX2 kernel %.2f\n",
                name, mib, tools::json_fast::Best() == tools::json_fast::Kernel::kAvx512 ? "AVX-512" : "AVX2",
                mib / ours, mib / avx2, simdjson::get_active_implementation()->name().c_str(), mib / peer,
                ratios[2], avx2Ratios[2]);
  }
  // Missing the target still returns 0; only a refused document or a build without simdjson
  // returns 1.
  return 0;
#else
  std::printf("simdjson is not installed (scripts/deps.sh bench installs libsimdjson-dev)\n");
  return 1;
#endif
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--versus-simdjson") == 0) {
      // This branch returns before the general scan below, so it looks for --mib=N itself, on
      // either side of the switch.
      for (int j = 1; j < argc; ++j) {
        if (std::strncmp(argv[j], "--mib=", 6) == 0) docMib = std::strtoul(argv[j] + 6, nullptr, 10);
      }
      return VersusSimdjson();
    }
  }
  // A separate pass ahead of --write-doc, so the size counts even when it comes later on the
  // command line.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mib=", 6) == 0) docMib = std::strtoul(argv[i] + 6, nullptr, 10);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write-doc=", 12) == 0) {
      const std::string& doc = Doc();
      FILE* f = std::fopen(argv[i] + 12, "wb");
      // fclose is checked too, because buffered bytes may reach the disk only then and a full disk
      // can show up there.
      if (!f || std::fwrite(doc.data(), 1, doc.size(), f) != doc.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[i] + 12);
        return 1;
      }
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
