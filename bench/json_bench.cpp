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

#include "text/err_buf.h"
#include "text/heap_buf.h"
#include "tools/json.h"
#include "tools/json_fast.h"

namespace {

class DocWriter {
 public:
  explicit DocWriter(std::string& out) : out_(out) {}

  void Document(size_t targetBytes) {
    out_ += "[";
    bool first = true;
    while (out_.size() < targetBytes) {
      out_ += first ? "\n" : ",\n";
      first = false;
      Record(1);
    }
    out_ += "\n]\n";
  }

 private:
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
    static const char* kPieces[] = {"user", "名字", "Ärger", "data", " ", "\\n", "\\\"quoted\\\"",
                                    "\\u00e9", "\\t", "path\\/to", "数据处理", "😀", "lorem ipsum dolor",
                                    "sit amet, consectetur", "\\\\", "ünïcödé"};
    out_ += '"';
    int n = 1 + static_cast<int>(Next() % 6);
    for (int i = 0; i < n; ++i) out_ += kPieces[Next() % 16];
    out_ += '"';
  }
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
    s.reserve((docMib + 1) << 20);
    DocWriter(s).Document(docMib << 20);
    return s;
  }();
  return doc;
}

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
  std::string out(doc.size(), '\0');
  for (auto _ : state) {
    char* o = out.data();
    bool inString = false;
    for (size_t i = 0; i < doc.size(); ++i) {
      char ch = doc[i];
      if (inString) {
        if (ch == '\\') {
          *o++ = ch;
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

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mib=", 6) == 0) docMib = std::strtoul(argv[i] + 6, nullptr, 10);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write-doc=", 12) == 0) {
      const std::string& doc = Doc();
      FILE* f = std::fopen(argv[i] + 12, "wb");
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
