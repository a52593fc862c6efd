#pragma once
// The hand-over from the executable to its window program. The GTK backend lives in a program of
// its own beside the executable (a small stage that loads the window module), started only for a
// window run, so that command-line runs never map GTK or WebKit and the executable can be linked
// statically.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/host_config.h"
#include "host/core/instance_gate.h"

namespace WebView2ToolHost {

// The window program's file name and its first argument; the rest are the tool name, the held
// gate's two parts (or -1) and the launch text in pieces.
inline constexpr const char* kWindowProgramName = "quenlar-window";
inline constexpr const char* kWindowRunSwitch = "--window-run";
// The launch text goes to the window program in pieces of at most this many bytes (one exec
// argument each), joined again there.
inline constexpr size_t kWindowLaunchPiece = 64 * 1024;

// What a window run without a display prints before it ends with 1.
inline constexpr const char* kNoDisplayText =
    "未找到图形显示：DISPLAY 和 WAYLAND_DISPLAY 均未设置，或无法连接。\n"
    "请在图形桌面中启动本程序（远程登录时可用 ssh -X 转发显示）；"
    "命令行功能无需显示，见 quenlar --help。\n";

// Where a window run looks for the window program, in order: beside the executable (the build
// tree), then the private folder an installed tree keeps it in, relative to the executable's folder.
std::vector<std::string> WindowProgramCandidates(const std::string& exeFolder);

// The executable's name, and where the window program finds it again (an elevated relaunch
// starts it), in order: beside the window program (the build tree), then the installed tree's
// executable folder, relative to the window program's folder.
inline constexpr const char* kMainProgramName = "quenlar";
std::vector<std::string> MainProgramCandidates(const std::string& windowFolder);

// SIGTERM, SIGINT and SIGHUP are held (blocked) from the start of a window run until the window
// program watches them (ReleaseEndSignals after its watch is in place, or before it ends without
// a window): one that arrives while the window starts then closes it through the close sequence
// instead of ending the process by the signal. Blocked signals stay so across exec.
void HoldEndSignals();
void ReleaseEndSignals();

// The executable's side: the window program takes over this process with the gate it holds.
// Returns only when the program cannot be started, with 1.
int StartWindowProgram(std::u16string_view toolName, std::u16string_view commandLine,
                       InstanceGate gate);

// The window program's side: the gate its starter handed over, from the two arguments that
// carry it; an empty gate when they name none.
InstanceGate AdoptInstanceGate(const char* listenArgument, const char* lockArgument);

// Runs the window for a configuration built exactly as the program that started it built its
// own. Returns the exit code; nothing is thrown.
int RunWindowProgram(const HostConfig& config, const char16_t* toolName, InstanceGate gate);

}  // namespace WebView2ToolHost
