/*
 * Makes UUIDs and random strings for the command line. RunUuidCommand divides the count into
 * slices, has MakeSlice fill them in parallel, then writes them in order from the calling thread;
 * RunRandCommand makes its single string directly. Both return 2 for a number out of range, 1 when
 * making the output fails and 0 on success.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/cli_output.h"
#include "frontend/reply.h"
#include "platform/process.h"
#include "text/ascii.h"
#include "text/convert.h"
#include "text/heap_buf.h"
#include "text/parallel.h"
#include "tools/random.h"

namespace tools {

using frontend::CliOptions;

namespace {

// Each getrandom call costs about a microsecond in the kernel, so large batches are split into
// slices made on several threads; the slices are written in order, so the output has the same
// form as a sequential run, failure included.
struct Slice {
  int32_t first = 0;
  int32_t count = 0;
  int32_t made = 0;  // below count when the generator failed
  std::string bytes;
  text::ErrMessage message;
};

// Touches only its own slice, so slices need no lock. The reserve covers the longer form, JSON,
// with two quotes and a comma per UUID.
void MakeSlice(Slice& slice, bool json) {
  slice.bytes.reserve(static_cast<size_t>(slice.count) * (kUuidLength + 3));
  char uuid[kUuidBufferSize];
  for (int32_t i = 0; i < slice.count; ++i) {
    if (!NewUuid(uuid, kUuidBufferSize, slice.message.Buf())) return;
    std::string_view text(uuid, kUuidLength);
    if (json) {
      // Hex digits and hyphens need no escaping.
      if (slice.first + i > 0) slice.bytes += ',';
      slice.bytes += '"';
      slice.bytes += text;
      slice.bytes += '"';
    } else {
      slice.bytes += text;
      slice.bytes += "\r\n";
    }
    // Raised only after the whole entry is in bytes, so after a failure bytes holds exactly made
    // entries.
    slice.made = i + 1;
  }
}

// Must come out as at least 1 for a positive count, since the caller divides by it.
int32_t SliceCount(int32_t count) {
  constexpr size_t kPerThread = 1000;
  return text::WorkerCount(static_cast<size_t>(count), kPerThread);
}

}  // namespace

int RunUuidCommand(const CliOptions& options) {
  if (options.count < 1 || options.count > 10000) {
    frontend::ReportError(options, u"UUID 数量必须在 1~10000 之间");
    return 2;
  }
  const bool json = options.jsonOutput;
  std::vector<Slice> slices(static_cast<size_t>(SliceCount(options.count)));
  const int32_t share = options.count / static_cast<int32_t>(slices.size());
  int32_t next = 0;
  for (size_t k = 0; k < slices.size(); ++k) {
    slices[k].first = next;
    // The last slice also takes the remainder: 2500 UUIDs in 3 slices give 833, 833 and 834.
    slices[k].count = k + 1 < slices.size() ? share : options.count - next;
    next += slices[k].count;
  }
  text::RunParts(static_cast<int>(slices.size()), [&](int k) { MakeSlice(slices[static_cast<size_t>(k)], json); });

  if (json) frontend::WriteRaw(R"({"ok":true,"tool":"uuid","results":[)");
  for (const Slice& slice : slices) {
    frontend::WriteRaw(slice.bytes);
    if (slice.made < slice.count) {
      frontend::ReportError(options, slice.message.View());
      return 1;
    }
  }
  if (json) frontend::WriteRaw("]}\r\n");
  return 0;
}

int RunRandCommand(const CliOptions& options) {
  if (options.length < 1 || options.length > kRandMaxLength) {
    frontend::ReportError(options, u"随机串长度必须在 1~4096 之间");
    return 2;
  }
  text::ErrMessage message;
  text::HeapBuf extra;
  if (options.chars &&
      !text::WideToUtf8(options.chars->data(), static_cast<int64_t>(options.chars->size()), extra,
                        message.Buf())) {
    frontend::ReportError(options, message.View());
    return 1;
  }
  // The largest request, 4096 characters of 4 bytes, needs 16384 bytes and so stays below the
  // 16392 that RandomString compares it with.
  char result[kRandBufferSize];
  // Without --chars the pointer is null, which RandomString treats like an empty string. It
  // measures the text with strlen, so characters after a NUL do not reach the pool.
  const char* extraBytes = extra.IsNull() ? nullptr : reinterpret_cast<const char*>(extra.Bytes());
  if (!RandomString(options.length, options.charsets, extraBytes, result, kRandBufferSize,
                    message.Buf())) {
    frontend::ReportError(options, message.View());
    return 1;
  }
  std::string_view text(result);  // length characters, up to 4 bytes each
  if (options.jsonOutput) {
    frontend::WriteRaw(R"({"ok":true,"tool":"rand","length":)");
    frontend::WriteRaw(text::Decimal(options.length));
    frontend::WriteRaw(R"(,"result":)");
    frontend::WriteJsonBytes(text);
    frontend::WriteRaw("}\r\n");
  } else {
    frontend::WriteRaw(text);
    frontend::WriteRaw("\r\n");
  }
  return 0;
}

}  // namespace tools
