#pragma once
// The images of an icon file (.ico), for image loaders that cannot read the whole file: the
// usual image loaders refuse an icon file that holds PNG images.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace WebView2ToolHost {

struct IconImage {
  int32_t width = 0, height = 0;  // as the directory states them (0 there means 256)
  // A file an image loader reads on its own: a PNG image as it stands, a bitmap image as an
  // icon file that holds only that image.
  std::string file;
};

// In directory order; entries that point outside the file are skipped. Empty when the bytes
// are no icon file.
std::vector<IconImage> IconImages(std::string_view ico);

}  // namespace WebView2ToolHost
