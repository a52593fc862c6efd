#pragma once
// The per-user web folder the page is served from, and the web view's user-data folder.
#include <string>
#include <string_view>

namespace WebView2ToolHost {

// Rewrites the file only when its content differs, whole or not at all (a temporary beside it is
// renamed over it). True when the file holds the bytes afterwards.
bool WriteFileIfChanged(const std::string& path, std::string_view bytes);

// Writes index.html, app.js and app.css into dataRoot/<tool>/web. Returns the folder when
// all three hold their bytes whole, else empty (the page is then shown from memory).
std::string WriteWebFolder(const std::string& dataRoot, const std::string& toolName,
                           std::string_view pageUtf8, std::string_view bridgeUtf8,
                           std::string_view cssUtf8);

// dataRoot/relative when a file can be created there, else tempRoot/relative when that is a
// folder of this user's alone (see platform::CreatePrivateFolders), else empty: the web view then
// keeps no data between runs.
std::string ResolveUserDataFolder(const std::string& dataRoot, const std::string& tempRoot,
                                  const std::string& relative);

}  // namespace WebView2ToolHost
