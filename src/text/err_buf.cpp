/*
 * Writes, joins and reads back messages in a buffer the caller owns; text that does not fit is
 * cut, and without a buffer nothing is written.
 */
#include "text/err_buf.h"

namespace text {

void ErrBuf::Clear() const {
  if (data_ && capacity_ >= 1) data_[0] = 0;
}

void ErrBuf::Set(std::u16string_view message) const {
  if (!data_ || capacity_ < 1) return;
  int32_t n = 0;
  for (char16_t c : message) {
    if (n >= capacity_ - 1) break;
    data_[n++] = c;
  }
  data_[n] = 0;
}

void ErrBuf::Compose(std::initializer_list<std::u16string_view> pieces) const {
  if (!data_ || capacity_ < 1) return;
  int32_t n = 0;
  for (std::u16string_view piece : pieces) {
    for (char16_t c : piece) {
      // This leaves only the current piece; later pieces meet the same test at once and add
      // nothing.
      if (n >= capacity_ - 2) break;
      data_[n++] = c;
    }
  }
  data_[n] = 0;
}

std::u16string_view ErrBuf::View() const {
  if (!data_ || capacity_ < 1) return {};
  int32_t n = 0;
  while (n < capacity_ && data_[n]) ++n;
  return std::u16string_view(data_, static_cast<size_t>(n));
}

}  // namespace text
