#pragma once
// One running instance per tool. The gate itself belongs to the platform (a lock file and a
// socket on Linux, a named mutex and a window message on Windows); the run only learns whether a
// running instance took this start, and otherwise carries the gate it holds to its window.
#include <memory>
#include <string_view>

namespace WebView2ToolHost {

class InstanceGate {
 public:
  // The platform's state of a gate this process holds; later starts hand over to its holder.
  struct Held;

  InstanceGate();
  static InstanceGate HandedOverToRunning();
  explicit InstanceGate(std::unique_ptr<Held> held);
  InstanceGate(InstanceGate&& other) noexcept;
  InstanceGate& operator=(InstanceGate&& other) noexcept;
  ~InstanceGate();

  // A running instance accepted this start's arguments: the run ends with 0.
  bool HandedOver() const { return handedOver_; }
  Held* held() const { return held_.get(); }
  std::unique_ptr<Held> Release();

 private:
  bool handedOver_ = false;
  std::unique_ptr<Held> held_;
};

// Passes the gate for the tool: hands commandLine to a running instance when that instance
// accepts it; otherwise holds the gate when it can, and this start runs a window of its own.
// Returns within about 2 s whatever a running instance does.
InstanceGate PassSingleInstanceGate(std::u16string_view toolName,
                                    std::u16string_view commandLine);

}  // namespace WebView2ToolHost
