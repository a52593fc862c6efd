#pragma once
// The caller's UTF-16 message buffer. All front ends pass 256 units.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace text {

constexpr int32_t kErrCapacity = 256;

class ErrBuf {
 public:
  ErrBuf() = default;
  ErrBuf(char16_t* data, int32_t capacity) : data_(data), capacity_(capacity) {}

  // Stores a terminator in the first unit (when there is room): no message.
  void Clear() const;
  // Fixed message: copied while fewer than capacity - 1 units are written, then terminated.
  void Set(std::u16string_view message) const;
  // Composed message: pieces appended while fewer than capacity - 2 units are written.
  void Compose(std::initializer_list<std::u16string_view> pieces) const;

  char16_t* Data() const { return data_; }
  int32_t Capacity() const { return capacity_; }
  std::u16string_view View() const;
  bool Empty() const { return View().empty(); }

 private:
  char16_t* data_ = nullptr;
  int32_t capacity_ = 0;
};

// A 256-unit message buffer on the stack, as every front end supplies.
struct ErrMessage {
  char16_t units[kErrCapacity] = {};
  ErrBuf Buf() { return ErrBuf(units, kErrCapacity); }
  std::u16string_view View() const { return std::u16string_view(units); }
};

}  // namespace text
