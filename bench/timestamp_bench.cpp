// A table of 1,000 timestamp conversions through the page service (numbers in both units,
// fractions, date texts with zone designators, caller patterns, "now"). Target: the whole table
// in under 50 ms, so that a conversion costs nothing next to a command-line start.
//   timestamp_bench [--benchmark_...]   (the zone is the environment's TZ, else the system's)
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/page_service.h"
#include "text/utf8.h"

namespace {

std::vector<std::u16string> MakeTable() {
  const char* patterns[] = {
      "--ui ts --value %lld",
      "--ui ts --value %lld123 --unit ms",
      "--ui ts --value %lld.25",
      "--ui ts --value \"2024-%02d-%02d %02d:15:30\"",
      "--ui ts --value 2024-%02d-%02dT%02d:00:00+08:00",
      "--ui ts --value %02d/%02d/20%02d --format %%d/%%m/%%Y",
      "--ui ts --value \"2023-%02d-%02d %02d:59:59.999Z\"",
      "--ui ts --now --format \"%%Y年%%m月%%d日 %%H:%%M\"",
  };
  std::vector<std::u16string> table;
  char line[256];
  for (int i = 0; i < 1000; ++i) {
    const char* p = patterns[i % 8];
    long long seconds = 1'600'000'000LL + i * 7'919'113LL;
    int month = 1 + i % 12, day = 1 + i % 28, hour = i % 24;
    if (i % 8 < 3) snprintf(line, sizeof line, p, seconds);
    else if (i % 8 == 5) snprintf(line, sizeof line, p, day, month, i % 60);
    else snprintf(line, sizeof line, p, month, day, hour);
    table.push_back(text::Utf8ToUtf16Lenient(line));
  }
  return table;
}

void BM_PageTsTable1000(benchmark::State& state) {
  std::vector<std::u16string> table = MakeTable();
  std::vector<char16_t> out(262144);
  int64_t failures = 0;
  for (auto _ : state) {
    for (const std::u16string& line : table) {
      int32_t code = app::PageService(line.c_str(), out.data(), static_cast<int32_t>(out.size()));
      failures += code != 0;
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Every row of the table must convert; a failing row would make the figure meaningless.
  state.counters["failed_rows"] = static_cast<double>(failures);
  state.counters["conversions_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageTsTable1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
