// The images of an icon file, each as a file an image loader reads on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/icon_file.h"

namespace WebView2ToolHost {
namespace {

struct Entry {
  int width, height;
  std::string data;
  long offsetShift = 0;  // moves the stated offset (an entry that points elsewhere)
  long sizeShift = 0;
};

std::string Le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
  return s;
}

std::string Directory(uint32_t width, uint32_t height, uint32_t size, uint32_t offset) {
  return Le(width, 1) + Le(height, 1) + Le(0, 1) + Le(0, 1) + Le(1, 2) + Le(32, 2) + Le(size, 4) +
         Le(offset, 4);
}

std::string Ico(const std::vector<Entry>& entries, uint32_t type = 1) {
  std::string head = Le(0, 2) + Le(type, 2) + Le(uint32_t(entries.size()), 2), body;
  size_t offset = 6 + 16 * entries.size();
  for (const Entry& e : entries) {
    head += Directory(uint32_t(e.width), uint32_t(e.height), uint32_t(e.data.size() + e.sizeShift),
                      uint32_t(offset + body.size() + e.offsetShift));
    body += e.data;
  }
  return head + body;
}

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-and-the-rest";
const std::string kBitmap = std::string("\x28\0\0\0", 4) + "bitmap-info-and-pixels";

TEST(IconImages, EachImageBecomesAFileOfItsOwn) {
  const std::vector<IconImage> images =
      IconImages(Ico({{16, 16, kPng}, {32, 32, kBitmap}, {0, 0, kPng + "big"}}));
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].width, 16);
  EXPECT_EQ(images[0].file, kPng);  // a PNG image stands as it is
  // A bitmap image becomes an icon file holding only that image, right after its directory.
  EXPECT_EQ(images[1].width, 32);
  EXPECT_EQ(images[1].file, Le(0, 2) + Le(1, 2) + Le(1, 2) +
                                Directory(32, 32, uint32_t(kBitmap.size()), 22) + kBitmap);
  EXPECT_EQ(images[2].width, 256);  // 0 in the directory
  EXPECT_EQ(images[2].height, 256);
  EXPECT_EQ(images[2].file, kPng + "big");
}

TEST(IconImages, BrokenFilesAndEntries) {
  const std::string good = Ico({{16, 16, kPng}});
  struct Row {
    const char* name;
    std::string bytes;
    size_t expected;
  };
  const Row rows[] = {
      {"empty", "", 0},
      {"PNG file", kPng, 0},
      {"cursor file", Ico({{16, 16, kPng}}, 2), 0},
      {"directory cut short", good.substr(0, 6 + 15), 0},
      {"no images", Ico({}), 0},
      {"image runs past the end", Ico({{24, 24, kPng}, {16, 16, kPng, 0, 1}}), 1},
      {"offset past the end", Ico({{16, 16, kPng, 1000}, {24, 24, kPng}}), 1},
      {"empty image", Ico({{16, 16, ""}, {24, 24, kPng}}), 1},
      {"good", good, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<IconImage> images = IconImages(row.bytes);
    ASSERT_EQ(images.size(), row.expected);
    for (const IconImage& image : images) EXPECT_EQ(image.file, kPng);
  }
}

}  // namespace
}  // namespace WebView2ToolHost
