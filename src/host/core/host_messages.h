#pragma once
// Window message numbers and the host-to-page messages in their exact wire forms.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/messages.h"

namespace WebView2ToolHost {

// A close request posted to the UI thread, numbered like WM_CLOSE beside the kMsg* of messages.h.
constexpr uint32_t kMsgClose = 0x0010;

// dwData of the activation record a second start sends to the running instance.
constexpr uint32_t ActivationTag = 0x54535448;

// Main window timers.
constexpr int kRevealTimer = 1;
constexpr int kCloseAnswerTimer = 2;
constexpr int kSizingTimer = 3;
constexpr int kPlacementSaveTimer = 4;
inline constexpr int32_t kPlacementSaveDelayMs = 400;

// Theme colours (0x00BBGGRR).
constexpr uint32_t kLightThemeColor = 0xF9F5F3;
constexpr uint32_t kDarkThemeColor = 0x181514;

std::u16string RunResultMessage(std::u16string_view id, int32_t code, std::u16string_view out);
// A result without its "out" field (for codes other than canceled and time-out, whose flags
// follow "out").
std::u16string RunResultHead(std::u16string_view id, int32_t code);
// The object head with the string field key: text added last.
std::u16string JsonWithText(std::u16string_view head, std::u16string_view key,
                            std::u16string_view text);
std::u16string FolderMappedMessage(std::u16string_view id, std::u16string_view host,
                                   std::u16string_view baseUrl);
std::u16string FolderNotMappedMessage(std::u16string_view id, std::u16string_view message);
std::u16string PickMessage(std::u16string_view id, bool cancel,
                           const std::vector<std::u16string>& paths);
std::u16string ClipboardMessage(std::u16string_view id, bool ok, std::u16string_view text);
std::u16string ActionMessage(std::u16string_view id, bool ok);
std::u16string WinPrefMessage(std::u16string_view id, bool saveSize, bool savePos);
std::u16string DropMessage(const std::vector<std::u16string>& paths);
std::u16string LaunchMessage(std::u16string_view args);
std::u16string LaunchArgsScript(std::u16string_view args);

}  // namespace WebView2ToolHost
