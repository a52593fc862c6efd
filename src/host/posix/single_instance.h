#pragma once
// One running instance per tool: a lock file held for the life of the process stands in for the
// named mutex, and a Unix socket beside it for the main window that receives the activation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace WebView2ToolHost {

struct GateResult {
  bool handedOver = false;  // a running instance took the launch; exit with 0
  int listenFd = -1;        // the first instance's socket, waiting for activations; -1 without
  int lockFd = -1;          // the held lock of the first instance; stays open until the end
};

// The folder of the gate: $XDG_RUNTIME_DIR, else a 0700 folder of our own under the temporary
// folder. Empty when no safe folder can be had.
std::string GateFolder();

// Passes the gate for toolName. A second start sends commandLine as the activation record and
// returns within about 2 s whatever the first instance does.
GateResult RunSingleInstanceGate(const std::string& folder, std::u16string_view toolName,
                                 std::u16string_view commandLine);

// The activation record on the wire: tag, byte count (both 32-bit little-endian), then the
// UTF-16 little-endian text with its terminator.
std::string EncodeActivation(uint32_t tag, std::u16string_view text);

// Collects one record from the bytes of a connection.
class ActivationReader {
 public:
  static constexpr uint32_t kMaxBytes = 1u << 20;  // larger records are refused
  enum class State { NeedMore, Complete, Invalid };
  State Feed(const void* data, size_t size);
  uint32_t Tag() const { return tag_; }
  const std::string& Data() const { return data_; }

 private:
  std::string header_;
  std::string data_;
  uint32_t tag_ = 0;
  uint32_t size_ = 0;
  bool haveHeader_ = false;
};

// True when the peer of a connected Unix socket runs as this process's user.
bool PeerIsSameUser(int fd);

}  // namespace WebView2ToolHost
