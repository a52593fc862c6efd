#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "harness/cli_harness.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace {

// A file that shrinks while mapped must not end the process: the lost pages read as zeros and
// the view says it was damaged, so the command can read the file again.
TEST(MappedFile, ShrinkingFileReadsZerosInsteadOfFaulting) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const std::string path = harness::WriteFixture("shrink.json", std::string(page * 4, 'x'));
  platform::File file = platform::OpenForRead(path);
  ASSERT_TRUE(file.IsOpen());
  {
    platform::MappedFile view;
    ASSERT_TRUE(view.Map(file, page * 4));
    EXPECT_EQ(view.Size(), page * 4);
    EXPECT_EQ(view.Data()[page * 3], 'x');
    EXPECT_FALSE(view.Damaged());
    // A second view at the same time is refused; the caller then reads.
    platform::MappedFile second;
    EXPECT_FALSE(second.Map(file, page));

    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(page)), 0);
    EXPECT_EQ(view.Data()[0], 'x');
    volatile uint8_t lost = view.Data()[page * 3 + 5];
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(view.Damaged());
  }
  // The guard is gone with the view; a new view works again.
  platform::MappedFile again;
  EXPECT_TRUE(again.Map(file, page));
  EXPECT_FALSE(again.Damaged());
}

}  // namespace
