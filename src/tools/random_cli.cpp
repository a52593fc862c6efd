#include <cstring>
#include <string_view>

#include "frontend/cli_output.h"
#include "frontend/reply.h"
#include "text/convert.h"
#include "text/heap_buf.h"
#include "tools/random.h"

namespace tools {

using frontend::CliOptions;

namespace {

// Collects output so that 10,000 UUIDs cost a few write calls instead of 20,000. It is flushed
// before any error report, so the output keeps its order.
class Staged {
 public:
  ~Staged() { Flush(); }
  void Put(std::string_view bytes) {
    if (used_ + bytes.size() > sizeof data_) Flush();
    std::memcpy(data_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void Flush() {
    frontend::WriteRaw(data_, static_cast<int64_t>(used_));
    used_ = 0;
  }

 private:
  char data_[65536];
  size_t used_ = 0;
};

}  // namespace

int RunUuidCommand(const CliOptions& options) {
  if (options.count < 1 || options.count > 10000) {
    frontend::ReportError(options, u"UUID 数量必须在 1~10000 之间");
    return 2;
  }
  Staged out;
  if (options.jsonOutput) out.Put(R"({"ok":true,"tool":"uuid","results":[)");
  char uuid[kUuidBufferSize];
  text::ErrMessage message;
  for (int32_t i = 0; i < options.count; ++i) {
    if (!NewUuid(uuid, kUuidBufferSize, message.Buf())) {
      out.Flush();
      frontend::ReportError(options, message.View());
      return 1;
    }
    std::string_view text(uuid, kUuidLength);
    if (options.jsonOutput) {
      // Hex digits and hyphens need no escaping.
      if (i > 0) out.Put(",");
      out.Put("\"");
      out.Put(text);
      out.Put("\"");
    } else {
      out.Put(text);
      out.Put("\r\n");
    }
  }
  if (options.jsonOutput) out.Put("]}\r\n");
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
  char result[kRandBufferSize];
  const char* extraBytes = extra.IsNull() ? nullptr : reinterpret_cast<const char*>(extra.Bytes());
  if (!RandomString(options.length, options.charsets, extraBytes, result, kRandBufferSize,
                    message.Buf())) {
    frontend::ReportError(options, message.View());
    return 1;
  }
  std::string_view text(result, static_cast<size_t>(options.length));
  if (options.jsonOutput) {
    frontend::WriteRaw(R"({"ok":true,"tool":"rand","length":)");
    std::u16string digits = frontend::FormatSigned(options.length);
    frontend::WriteRaw(std::string(digits.begin(), digits.end()));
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
