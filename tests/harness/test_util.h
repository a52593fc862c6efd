#pragma once
// Small helpers shared by the test files.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace harness {

// A document handed out in order, as a file is read, for the streamed readers' tests.
struct Feed {
  const std::string* doc;
  static size_t Read(void* context, uint8_t* into, size_t count, uint64_t offset) {
    const std::string& doc = *static_cast<Feed*>(context)->doc;
    if (offset >= doc.size()) return 0;
    const size_t n = std::min<size_t>(count, doc.size() - offset);
    std::memcpy(into, doc.data() + offset, n);
    return n;
  }
};

// Bytes as upper-case hexadecimal pairs separated by blanks, for readable failures.
inline std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// TZ for this process and every executable it starts; restored afterwards.
class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace harness
