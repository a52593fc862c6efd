#pragma once
// Mode selection and the toolbox's window configuration.
#include <string>
#include <vector>

#include "host/core/host_config.h"

namespace app {

// True when the first argument begins with "-" or "/" and is not "--gui" in any letter case.
bool IsCommandLineRun(const std::vector<std::u16string>& args);

// The launch arguments handed to the page: arguments 1.. joined with blanks, each quoted only when
// it needs quotes, leading blanks and tabs removed.
std::u16string LaunchTail(const std::vector<std::u16string>& args);
// Removes leading blanks and tabs, nothing else.
std::u16string TrimLaunchTail(std::u16string_view tail);

// The toolbox's host configuration; commandLine must outlive the window run.
WebView2ToolHost::HostConfig ToolboxHostConfig(const char16_t* commandLine);

}  // namespace app
