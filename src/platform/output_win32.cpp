#include <windows.h>

#include "platform/output.h"

namespace platform {

namespace {
HANDLE channel = nullptr;
std::string* captureSink = nullptr;

HANDLE UsableStdout() {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  return h == nullptr || h == INVALID_HANDLE_VALUE ? nullptr : h;
}
}  // namespace

bool OpenOutputChannel() {
  // A GUI-subsystem program has no console of its own: take a redirected handle, else the
  // parent's console. None is ever created.
  channel = UsableStdout();
  if (!channel && AttachConsole(ATTACH_PARENT_PROCESS)) channel = UsableStdout();
  return channel != nullptr;
}

void WriteOutput(const void* data, size_t size) {
  if (captureSink) {
    captureSink->append(static_cast<const char*>(data), size);
    return;
  }
  if (!channel) return;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(channel, p, chunk, &written, nullptr) || written == 0) {
      // Stop at the first failed write, quietly (the reader has gone).
      channel = nullptr;
      return;
    }
    p += written;
    size -= written;
  }
}

void SetOutputCaptureForTest(std::string* sink) { captureSink = sink; }

}  // namespace platform
