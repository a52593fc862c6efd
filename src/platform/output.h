#pragma once
// The process-wide standard output channel (descriptor 1). When it is closed there is no channel
// and writes do nothing.
#include <cstddef>
#include <string>

namespace platform {

// Looks at descriptor 1 once; call before the first write. Answers whether a channel exists.
// A reader that goes away no longer ends the process (SIGPIPE is ignored from here on).
bool OpenOutputChannel();

// Writes the bytes to the channel; short writes are continued; the first failed write ends the
// channel silently (nothing more is written).
void WriteOutput(const void* data, size_t size);

// Test seam: while set, every write is appended to *sink instead of descriptor 1.
void SetOutputCaptureForTest(std::string* sink);

}  // namespace platform
