#pragma once
// Names the host derives from the executable's file name.
#include <string>
#include <string_view>

#include "host/core/host_config.h"

namespace WebView2ToolHost {

// The executable's file name without its extension; "WebView2Tool" when it cannot be read.
std::u16string ToolName();
// The rule behind ToolName, over a file name (no folder part).
std::u16string ToolNameFromFileName(std::u16string_view fileName);

// windowClass (or its default), with "." + tool name when singleInstance is on.
std::u16string WindowClassName(const HostConfig& config, std::u16string_view toolName);
std::u16string SplashClassName(std::u16string_view className);
// Name of the single-instance gate (a socket beside its lock file on Linux).
std::u16string SingleInstanceName(std::u16string_view toolName);
// The preferences key, relative to the per-user configuration folder ("Halvorn/<tool>.ini").
std::string PrefsFileRelative(std::u16string_view toolName);
// dataFolder, or "Corvela\" + tool name; relative to the per-user data folder.
std::u16string DataFolderName(const HostConfig& config, std::u16string_view toolName);
// A Windows-style relative folder ("Corvela\Quenlar") as a native relative path.
std::string NativeRelativePath(std::u16string_view relative);
// The executable's folder (native), empty when the path cannot be read.
std::string ExecutableFolder();

}  // namespace WebView2ToolHost
