// Window preferences: the placement arithmetic, the saved values and the key file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/posix/key_file_prefs.h"
#include "host/core/prefs.h"
#include "map_prefs.h"

namespace WebView2ToolHost {
namespace {

// One 1920x1080 primary monitor with a 40 px panel at the bottom.
const MonitorList kOneMonitor = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};

// These sizes equal the ones passed to FitToWorkArea directly below, so the expected rectangles of
// both tests can be compared.
HostConfig ToolboxConfig() {
  HostConfig c;
  c.defaultWidth = 880;
  c.defaultHeight = 660;
  c.minWidth = 720;
  c.minHeight = 520;
  return c;
}

TEST(FitToWorkArea, KeepsOrCentres) {
  // The second monitor has no panel: its work area is its whole area, 1280 by 1024, starting at x
  // = 1920.
  const MonitorList two = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                           {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false}};
  struct Row {
    const char* name;
    Rect in;
    MonitorList monitors;
    Rect expected;
  };
  // A window out of reach keeps its size and is centred in the work area: 900 x 600 lands at (1920
  // - 900) / 2 = 510 and (1040 - 600) / 2 = 220. One side below the minimum resets both sides, so
  // 700 x 700 becomes 880 x 660 at 520, 190. On the second monitor the same centring gives 1920 +
  // 190 = 2110 and 212. With no monitors, a reset window is centred on the origin, hence -440 and
  // -330.
  const Row rows[] = {
      {"fits", {100, 100, 1000, 700}, kOneMonitor, {100, 100, 1000, 700}},
      {"width below minimum: default size centred", {100, 100, 700, 700}, kOneMonitor,
       {520, 190, 1400, 850}},
      {"50 px visible on the right edge", {1870, 100, 2770, 700}, kOneMonitor,
       {510, 220, 1410, 820}},
      {"100 px visible stays", {1820, 100, 2720, 700}, kOneMonitor, {1820, 100, 2720, 700}},
      {"50 px visible on the left edge", {-850, 100, 50, 700}, kOneMonitor,
       {510, 220, 1410, 820}},
      {"top below the work area by less than 40", {100, 1010, 1000, 1610}, kOneMonitor,
       {510, 220, 1410, 820}},
      {"larger than the work area", {0, 0, 2000, 1200}, kOneMonitor, {0, 0, 1920, 1040}},
      {"monitor gone: nearest remaining", {4000, 200, 4900, 800}, two,
       {2110, 212, 3010, 812}},
      {"on the second monitor", {2000, 100, 2900, 700}, two, {2000, 100, 2900, 700}},
      {"no monitors: kept", {10, 20, 910, 620}, {}, {10, 20, 910, 620}},
      {"no monitors, reset size", {10, 20, 20, 30}, {}, {-440, -330, 440, 330}},
      {"left edge near the end of the 32-bit range", {2147482000, 100, 2147482900, 700},
       kOneMonitor, {510, 220, 1410, 820}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The default size comes first, then the minimum size.
    EXPECT_EQ(FitToWorkArea(row.in, 880, 660, 720, 520, row.monitors), row.expected);
  }
}

TEST(InitialWindowRect, SavedValuesAndSwitches) {
  struct Row {
    const char* name;
    // Stored values are unsigned 32-bit numbers. A position is read back as signed, so 4294967286
    // means -10, and with the default width the right edge is -10 + 880 = 870.
    std::map<std::string, uint32_t> saved;
    Rect expected;
    bool maximized;
  };
  // The top edge tells which step placed the window. Centring for want of a saved position uses
  // the whole monitor, (1080 - 660) / 2 = 210; a rectangle rejected afterwards is centred in the
  // work area, (1040 - 660) / 2 = 190. In the 32-bit row, 2147483000 + 900 exceeds 2147483647, so
  // the right edge has to be computed in a wider type.
  const Row rows[] = {
      {"first start", {}, {520, 210, 1400, 870}, false},
      {"position and size", {{"WinX", 10}, {"WinY", 20}, {"WinW", 900}, {"WinH", 600}},
       {10, 20, 910, 620}, false},
      {"negative position read as signed", {{"WinX", static_cast<uint32_t>(-10)}, {"WinY", 5}},
       {-10, 5, 870, 665}, false},
      {"WinW without WinH: position with default size",
       {{"WinX", 10}, {"WinY", 20}, {"WinW", 900}}, {10, 20, 890, 680}, false},
      {"saved width 600", {{"WinX", 10}, {"WinY", 20}, {"WinW", 600}, {"WinH", 600}},
       {520, 190, 1400, 850}, false},
      {"size zero is not a size", {{"WinW", 0}, {"WinH", 600}}, {520, 210, 1400, 870}, false},
      {"SaveWinPos 0: centred with the saved size",
       {{"SaveWinPos", 0}, {"WinX", 10}, {"WinY", 20}, {"WinW", 1000}, {"WinH", 700}},
       {460, 190, 1460, 890}, false},
      {"SaveWinSize 0: size and maximised ignored",
       {{"SaveWinSize", 0}, {"WinX", 10}, {"WinY", 20}, {"WinW", 1000}, {"WinH", 700},
        {"WinMax", 1}},
       {10, 20, 890, 680}, false},
      {"maximised", {{"WinX", 10}, {"WinY", 20}, {"WinW", 900}, {"WinH", 600}, {"WinMax", 1}},
       {10, 20, 910, 620}, true},
      {"both switches off", {{"SaveWinSize", 0}, {"SaveWinPos", 0}, {"WinX", 10}, {"WinY", 20}},
       {520, 210, 1400, 870}, false},
      // Edited files: edges past the 32-bit range must not wrap into a visible rectangle.
      {"position at the end of the 32-bit range",
       {{"WinX", 2147483000u}, {"WinY", 20}, {"WinW", 900}, {"WinH", 600}},
       {510, 220, 1410, 820}, false},
      {"width read as a large negative number", {{"WinW", 0x80000000u}, {"WinH", 600}},
       {520, 190, 1400, 850}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MapPrefs prefs;
    prefs.values = row.saved;
    InitialPlacement p = InitialWindowRect(ToolboxConfig(), prefs, kOneMonitor);
    EXPECT_EQ(p.rect, row.expected);
    // Maximising is reported apart from the rectangle, which keeps the normal size for when the
    // window is restored.
    EXPECT_EQ(p.restoreMaximized, row.maximized);
  }
  MapPrefs prefs;
  // A switch is off only at 0: the 7 here counts as on.
  prefs.values = {{"SaveWinSize", 0}, {"SaveWinPos", 7}};
  InitialPlacement p = InitialWindowRect(ToolboxConfig(), prefs, kOneMonitor);
  EXPECT_FALSE(p.prefs.saveSize);
  EXPECT_TRUE(p.prefs.savePos);
  HostConfig zeros;  // absent sizes take the defaults
  // With no saved size or position and a config of zeros, the result equals the first start above,
  // so 880 x 660 is also the built-in default.
  EXPECT_EQ(InitialWindowRect(zeros, prefs, kOneMonitor).rect, (Rect{520, 210, 1400, 870}));
}

TEST(SaveWindowPlacement, WritesWhatTheSwitchesAllow) {
  WindowPlacement normal{{10, 20, 910, 620}, false, false, false};
  WindowPlacement maxed{{10, 20, 910, 620}, true, false, false};
  // Minimised now but maximised before: the first flag is false, and the other two must still lead
  // to WinMax 1, or the window would come back in its normal size at the next start.
  WindowPlacement minToMax{{10, 20, 910, 620}, false, true, true};
  // Left and right are both 10, so the width is 0. Nothing at all is written then, not even
  // WinMax, and earlier saved values survive.
  WindowPlacement empty{{10, 20, 10, 620}, false, false, false};
  struct Row {
    const char* name;
    // The first flag allows the size, the second the position. WinMax goes with the size: it is
    // written when only the size is allowed and left out when only the position is.
    WindowPrefs prefs;
    WindowPlacement placement;
    std::map<std::string, uint32_t> expected;
  };
  const Row rows[] = {
      {"both", {true, true}, normal,
       {{"WinX", 10}, {"WinY", 20}, {"WinW", 900}, {"WinH", 600}, {"WinMax", 0}}},
      {"maximised keeps the restored size", {true, true}, maxed,
       {{"WinX", 10}, {"WinY", 20}, {"WinW", 900}, {"WinH", 600}, {"WinMax", 1}}},
      {"minimised from maximised", {true, false}, minToMax,
       {{"WinW", 900}, {"WinH", 600}, {"WinMax", 1}}},
      {"SaveWinPos 0", {true, false}, normal, {{"WinW", 900}, {"WinH", 600}, {"WinMax", 0}}},
      {"SaveWinSize 0", {false, true}, normal, {{"WinX", 10}, {"WinY", 20}}},
      {"both off", {false, false}, normal, {}},
      {"empty rectangle", {true, true}, empty, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MapPrefs prefs;
    // Sizes are saved as differences of the edges, 910 - 10 = 900 and 620 - 20 = 600.
    SaveWindowPlacement(prefs, row.prefs, row.placement);
    EXPECT_EQ(prefs.values, row.expected);
  }
}

TEST(Zoom, SavedAsClampedPermille) {
  struct Row {
    double factor;
    uint32_t permille;
  };
  // The factor is stored in thousandths and held between 250 and 5000. The bounds must be applied
  // while the value is still a double, because converting -3000 or 1e303 to uint32_t is undefined.
  const Row rows[] = {{1.234, 1234}, {10.0, 5000}, {0.1, 250}, {1.0, 1000},
                      {-3.0, 250}, {1e300, 5000}};
  for (const Row& row : rows) {
    MapPrefs prefs;
    SaveZoom(prefs, row.factor);
    EXPECT_EQ(prefs.values["ZoomPermille"], row.permille) << row.factor;
  }
  struct LoadRow {
    uint32_t stored;
    uint32_t loaded;
  };
  // Loading applies the same bounds again, since a stored number may not have come from SaveZoom;
  // 0xFFFFFFFF must count as too large and not as -1.
  for (LoadRow row : {LoadRow{100, 250}, LoadRow{1234, 1234}, LoadRow{9000, 5000},
                      LoadRow{0xFFFFFFFF, 5000}}) {
    MapPrefs prefs;
    prefs.values["ZoomPermille"] = row.stored;
    EXPECT_EQ(LoadZoom(prefs), std::optional<uint32_t>(row.loaded)) << row.stored;
  }
  MapPrefs none;
  // An absent key gives no value, which a caller can tell from a stored zoom of 1000.
  EXPECT_FALSE(LoadZoom(none).has_value());
}

TEST(KeyFilePrefs, RoundTripsAndRejectsMalformedValues) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("quenlar-prefs-" + std::to_string(getpid()));
  fs::remove_all(dir);
  // Neither the folder nor its parent exists yet, so the first write has to create both.
  KeyFilePrefs prefs((dir / "Halvorn" / "Tool.ini").string());
  uint32_t v = 99;
  EXPECT_FALSE(prefs.ReadDword("WinX", v));  // no file, no folder
  prefs.WriteDwords({{"WinX", static_cast<uint32_t>(-25)}, {"WinW", 900}});
  // The second write replaces WinW and adds WinMax but does not name WinX; the read below shows
  // that keys outside a write are kept.
  prefs.WriteDwords({{"WinW", 4000000000u}, {"WinMax", 1}});
  ASSERT_TRUE(prefs.ReadDword("WinX", v));
  EXPECT_EQ(static_cast<int32_t>(v), -25);
  ASSERT_TRUE(prefs.ReadDword("WinW", v));
  // 4000000000 is above the signed range, so this fails if values pass through a signed 32-bit
  // number.
  EXPECT_EQ(v, 4000000000u);
  ASSERT_TRUE(prefs.ReadDword("WinMax", v));
  EXPECT_EQ(v, 1u);
  EXPECT_FALSE(prefs.ReadDword("WinY", v));

  struct Row {
    const char* text;
    bool ok;
    uint32_t value;
  };
  // Accepted text runs from -2147483648 to 4294967295, the signed and unsigned ranges together,
  // with negatives stored as their 32-bit pattern: -1 becomes 0xFFFFFFFF. One step outside on
  // either side is refused instead of wrapped, as are trailing letters, hex and empty text.
  const Row rows[] = {{"0", true, 0},           {"-1", true, 0xFFFFFFFF},
                      {"4294967295", true, 0xFFFFFFFF}, {"-2147483648", true, 0x80000000},
                      {"4294967296", false, 0}, {"-2147483649", false, 0},
                      {"12a", false, 0},        {"", false, 0},
                      {"0x10", false, 0},       {"99999999999", false, 0}};
  for (const Row& row : rows) {
    uint32_t parsed = 7;
    EXPECT_EQ(ParseDword(row.text, parsed), row.ok) << row.text;
    // On refusal only the return value is checked; nothing is asserted about what is left in
    // parsed.
    if (row.ok) {
      EXPECT_EQ(parsed, row.value) << row.text;
    }
  }
  fs::remove_all(dir);
}

TEST(KeyFilePrefs, AReadOnlyFileIsLeftAsItIs) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("quenlar-prefs-ro-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::path file = dir / "Halvorn" / "Tool.ini";
  KeyFilePrefs prefs(file.string());
  prefs.WriteDwords({{"WinW", 900}});
  // Replacing a file by rename needs write permission on its folder only, so the file's own mode
  // would not stop such a write. The writer has to look at the mode itself.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  // Taken after the mode change and before the second write, so a difference later can only come
  // from that write.
  auto before = fs::last_write_time(file);
  prefs.WriteDwords({{"WinW", 1000}, {"WinMax", 1}});
  uint32_t v = 0;
  ASSERT_TRUE(prefs.ReadDword("WinW", v));
  EXPECT_EQ(v, 900u);
  // WinMax was new in the refused write, so finding it would mean the write was applied in part.
  EXPECT_FALSE(prefs.ReadDword("WinMax", v));
  EXPECT_EQ(fs::last_write_time(file), before);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::remove_all(dir);
}

TEST(KeyFilePrefs, TwoWritersKeepEachOthersKeys) {
  // Two processes save at the same time, each its own keys (as two windows of the tool save
  // placement and zoom): every key ends with the last value its own writer wrote.
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("quenlar-prefs-race-" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::string path = (dir / "Halvorn" / "Tool.ini").string();
  constexpr uint32_t kWrites = 150;
  const char* keys[] = {"WinX", "ZoomPermille"};
  std::vector<pid_t> writers;
  for (const char* key : keys) {
    pid_t child = fork();
    if (child == 0) {
      // Each child opens its own object, so the two share nothing but the files on disk. A write
      // reads the other keys and puts them back, so without a lock around both steps one writer
      // could restore an old value of the other's key.
      KeyFilePrefs prefs(path);
      for (uint32_t i = 1; i <= kWrites; ++i) prefs.WriteDwords({{key, i}});
      _exit(0);
    }
    writers.push_back(child);
  }
  // Waiting starts only after both children have been forked; waiting inside the first loop would
  // run them one after the other and there would be no contest.
  for (pid_t child : writers) waitpid(child, nullptr, 0);
  KeyFilePrefs prefs(path);
  for (const char* key : keys) {
    uint32_t v = 0;
    // The last value must be 150 for both keys; a missing key or an older number means that one
    // writer overwrote the other.
    EXPECT_TRUE(prefs.ReadDword(key, v) && v == kWrites) << key << " = " << v;
  }
  // Only the key file and its writers' lock remain: no temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Halvorn"), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace WebView2ToolHost
