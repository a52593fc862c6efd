#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/output.h"

namespace platform {

namespace {
int channelFd = -1;
std::string* captureSink = nullptr;
}  // namespace

bool OpenOutputChannel() {
  // A reader that goes away (`| head -c1`) ends the output, not the run: the write fails with
  // EPIPE instead of the signal killing the process, and the run ends with its own code.
  signal(SIGPIPE, SIG_IGN);
  channelFd = fcntl(1, F_GETFD) == -1 ? -1 : 1;
  return channelFd >= 0;
}

void WriteOutput(const void* data, size_t size) {
  if (captureSink) {
    captureSink->append(static_cast<const char*>(data), size);
    return;
  }
  if (channelFd < 0) return;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(channelFd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Stop at the first failed write, quietly: later writes would fail the same way.
      channelFd = -1;
      return;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void SetOutputCaptureForTest(std::string* sink) { captureSink = sink; }

}  // namespace platform
