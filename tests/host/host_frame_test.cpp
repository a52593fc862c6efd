// The frame band's hit test and the splash bar's sweep.
#include <gtest/gtest.h>

#include "host/core/frame.h"

namespace WebView2ToolHost {
namespace {

TEST(HitTest, BandCornersEdgesAndClient) {
  const int32_t w = 880, h = 660;
  struct Row {
    int32_t x, y;
    bool maximized;
    HitCode expected;
  };
  const Row rows[] = {
      {5, 5, false, HitCode::TopLeft},          {6, 5, false, HitCode::Top},
      {5, h - 6, false, HitCode::BottomLeft},   {w - 6, 100, false, HitCode::Right},
      {100, 100, false, HitCode::Client},       {0, 0, true, HitCode::Client},
      {w - 6, 5, false, HitCode::TopRight},     {w - 7, 5, false, HitCode::Top},
      {w - 1, h - 1, false, HitCode::BottomRight}, {100, h - 6, false, HitCode::Bottom},
      {100, h - 7, false, HitCode::Client},     {5, 100, false, HitCode::Left},
      {6, 6, false, HitCode::Client},           {w - 1, h - 1, true, HitCode::Client},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << "," << row.y << " max " << row.maximized);
    EXPECT_EQ(HitTest(row.x, row.y, w, h, row.maximized), row.expected);
  }
}

TEST(SplashBar, SweepsAcrossTheTrackEvery1450Ms) {
  const int32_t w = 440;
  // t = 0: p = 0, the bar has not entered yet.
  SplashBar start = SplashBarAt(0, w);
  EXPECT_LE(start.right, start.left);
  // t = 725: p = 725 * 498 / 1450 = 249.
  SplashBar mid = SplashBarAt(725, w);
  EXPECT_EQ(mid.left, 161);
  EXPECT_EQ(mid.right, 279);
  EXPECT_EQ(mid.highlightLeft, 202);
  EXPECT_EQ(mid.highlightRight, 238);
  // Near the end the bar is clipped to the track's right end.
  SplashBar end = SplashBarAt(1449, w);
  EXPECT_EQ(end.right, w - 30);
  EXPECT_GT(end.right, end.left);
  // Periodic.
  SplashBar again = SplashBarAt(725 + 1450 * 1000, w);
  EXPECT_EQ(again.left, mid.left);
  EXPECT_EQ(again.right, mid.right);
}

TEST(SplashOrigin, CentredOnTheWindowTruncatingTowardZero) {
  const struct {
    int32_t l, t, r, b, x, y;
  } rows[] = {
      {520, 210, 1400, 870, 740, 442},  // 880 x 660
      {10, 20, 891, 681, 230, 252},     // odd sizes round toward the left and top
      {0, 0, 300, 100, -70, -48},       // smaller than the splash: negative halves truncate
      {-1920, 0, -1040, 660, -1700, 232},
  };
  for (const auto& row : rows) {
    SplashOrigin at = SplashPosition(row.l, row.t, row.r, row.b);
    EXPECT_EQ(at.x, row.x) << row.l << "," << row.t << "," << row.r << "," << row.b;
    EXPECT_EQ(at.y, row.y) << row.l << "," << row.t << "," << row.r << "," << row.b;
  }
}

}  // namespace
}  // namespace WebView2ToolHost
