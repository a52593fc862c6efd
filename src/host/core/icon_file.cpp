/*
 * Splits an icon file into images that can each be loaded alone. The header and directory are
 * checked first; then each entry's data is copied out as a PNG or wrapped in a new one-image icon
 * file.
 */
#include "host/core/icon_file.h"

namespace WebView2ToolHost {

namespace {

constexpr size_t kHeaderSize = 6, kEntrySize = 16;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// Reads n bytes, at most 4, lowest first; the caller checks the bounds.
uint32_t Le(std::string_view b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
  return v;
}

void PutLe(std::string& out, uint32_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<IconImage> IconImages(std::string_view ico) {
  std::vector<IconImage> images;
  if (ico.size() < kHeaderSize || Le(ico, 0, 2) != 0 || Le(ico, 2, 2) != 1) return images;
  const size_t count = Le(ico, 4, 2);
  // The whole directory must fit, so the entry reads below stay inside the file.
  if (ico.size() < kHeaderSize + count * kEntrySize) return images;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = kHeaderSize + i * kEntrySize;
    const size_t size = Le(ico, entry + 8, 4), offset = Le(ico, entry + 12, 4);
    // Subtracting after the offset check avoids a sum that could wrap.
    if (size == 0 || offset > ico.size() || size > ico.size() - offset) continue;
    const std::string_view data = ico.substr(offset, size);
    IconImage image;
    image.width = int32_t(Le(ico, entry, 1));
    image.height = int32_t(Le(ico, entry + 1, 1));
    if (image.width == 0) image.width = 256;
    if (image.height == 0) image.height = 256;
    if (data.substr(0, kPngSignature.size()) == kPngSignature) {
      image.file.assign(data);
    } else {
      image.file.assign(ico.substr(0, 4));  // reserved, type
      PutLe(image.file, 1, 2);
      image.file.append(ico.substr(entry, 12));  // size, colours, planes, bits, byte count
      // The data now follows one header and one entry, at 6 + 16 = 22.
      PutLe(image.file, uint32_t(kHeaderSize + kEntrySize), 4);
      image.file.append(data);
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace WebView2ToolHost
