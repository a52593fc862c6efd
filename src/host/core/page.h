#pragma once
// Page assembly: the embedded page with its icon, title and command-line name, and the texts
// the web view shows when the page cannot be served from the web folder.
#include <cstdint>
#include <string>
#include <string_view>

namespace WebView2ToolHost {

struct AssembledPage {
  std::u16string html;
  std::u16string title;    // the page's <title>, or the display name
  std::u16string cliName;  // the configured name, or the page's tool-cli meta content
};

// pageUtf8 may be empty (missing resource). configCliName null means "read the page's meta".
AssembledPage AssemblePage(std::string_view pageUtf8, std::string_view iconBytes,
                           std::u16string_view displayName, const char16_t* configCliName);

std::u16string IconDataUrl(std::string_view iconBytes);
// Every occurrence replaced, never searching inside inserted text.
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view placeholder,
                          std::u16string_view value);
std::u16string ReadMetaContent(std::u16string_view page, std::u16string_view name);
std::u16string InlineStyleSheet(std::u16string_view page, std::string_view cssUtf8);
std::u16string MissingPageHtml(uint32_t colorref);

// The first document script: exe name, launch arguments and the bridge, as one text.
std::u16string LaunchScript(std::u16string_view cliName, std::u16string_view launchArgs,
                            std::string_view bridgeUtf8);
extern const char16_t kFirstFrameProbe[];

// Standard Base64 with padding, no line breaks.
std::string Base64Encode(std::string_view bytes);

}  // namespace WebView2ToolHost
