#pragma once
// One running instance per tool: a lock file held by the running instance stands in for the
// named mutex, and a Unix socket beside it for the main window that receives the activation.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/instance_gate.h"

namespace WebView2ToolHost {

struct InstanceGate::Held {
  int listenFd = -1;       // the socket later starts connect to; -1 without one
  int lockFd = -1;         // the held lock
  std::string socketPath;  // where the socket is bound

  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { Close(); }
  // Removes the socket's file and closes it, then gives up the lock: from here on a new start
  // holds the gate itself instead of waiting for this process.
  void Close();
};

// How long a start waits for a running instance to take its record.
inline constexpr std::chrono::milliseconds kActivationTimeout{2000};

// The folder of the gate: $XDG_RUNTIME_DIR, else a 0700 folder of our own under the temporary
// folder. Empty when no safe folder can be had.
std::string GateFolder();

// Passes the gate for toolName in folder. A start is handed over only when the running instance
// answered that it took the record. A running instance that refuses it (it is closing) or whose
// socket is gone is waited for until it has given up the gate, which this start then holds;
// after `wait` without either, the start runs on its own without the gate.
// A text above the record cap is handed over cut at the cap.
InstanceGate RunSingleInstanceGate(const std::string& folder, std::u16string_view toolName,
                                   std::u16string_view commandLine,
                                   std::chrono::milliseconds wait = kActivationTimeout);

// The activation record on the wire: tag, byte count (both 32-bit little-endian), then the
// UTF-16 little-endian text with its terminator. The running instance then asks whether the
// start still waits (kActivationReady); the start answers kActivationCommit and the milliseconds
// it goes on waiting (32-bit little-endian), and from then on counts as handed over unless the
// connection closes without an answer. The window applies a record only after that commit and
// within that time, and answers kActivationTaken when it took it. A start that gave up (its
// time ran out, or it was stopped) thus never has its record applied later by the window.
// A start takes kActivationTaken at once as well, as an earlier window sent it.
std::string EncodeActivation(uint32_t tag, std::u16string_view text);
inline constexpr char kActivationTaken = 'k';
inline constexpr char kActivationReady = 'r';
inline constexpr char kActivationCommit = 'c';
// How much longer than its own time a committed start waits for the window's answer; a window
// that takes longer is hung, and the start ends as handed over.
inline constexpr std::chrono::milliseconds kActivationCommitGrace{1000};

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
