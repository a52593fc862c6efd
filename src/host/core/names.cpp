/*
 * Derives the names that keep tools apart, such as window class, instance gate, preferences file
 * and data folder, from the executable's file name. ToolName supplies the tool name that callers
 * pass to the other functions, so renaming the executable changes the names built from it.
 */
#include "host/core/names.h"

#include "platform/folders.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {
constexpr const char16_t* kFallbackToolName = u"WebView2Tool";
}

std::u16string ToolNameFromFileName(std::u16string_view fileName) {
  if (fileName.empty()) return kFallbackToolName;
  // Only the last extension goes: "My.Tool.exe" becomes "My.Tool".
  size_t dot = fileName.rfind(u'.');
  // A leading dot is part of the name (".exe" stays ".exe").
  if (dot != std::u16string_view::npos && dot >= 1) fileName = fileName.substr(0, dot);
  if (fileName.empty()) return kFallbackToolName;
  return std::u16string(fileName);
}

std::u16string ToolName() {
  std::string path = platform::ExecutablePath();
  size_t slash = path.rfind('/');
  std::string_view file = path;
  // The view points into path, which must outlive it. An empty path gives an empty file name and
  // so the fallback name.
  if (slash != std::string::npos) file = file.substr(slash + 1);
  return ToolNameFromFileName(text::Utf8ToUtf16Lenient(file));
}

std::u16string WindowClassName(const HostConfig& config, std::u16string_view toolName) {
  std::u16string name =
      config.windowClass && *config.windowClass ? config.windowClass : kDefaultWindowClass;
  if (config.singleInstance) {
    name += u'.';
    name += toolName;
  }
  return name;
}

std::u16string SplashClassName(std::u16string_view className) {
  return std::u16string(className) + u".Splash";
}

std::u16string SingleInstanceName(std::u16string_view toolName) {
  return u"Corvela.Single." + std::u16string(toolName);
}

std::string PrefsFileRelative(std::u16string_view toolName) {
  return "Halvorn/" + text::Utf16ToUtf8(toolName) + ".ini";
}

std::u16string DataFolderName(const HostConfig& config, std::u16string_view toolName) {
  // A configured folder is returned unchanged, without the tool name, so tools configured alike
  // get the same folder name. The result may hold backslashes; NativeRelativePath turns them into
  // slashes.
  if (config.dataFolder && *config.dataFolder) return config.dataFolder;
  return u"Corvela\\" + std::u16string(toolName);
}

std::string NativeRelativePath(std::u16string_view relative) {
  std::string path = text::Utf16ToUtf8(relative);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string ExecutableFolder() {
  std::string path = platform::ExecutablePath();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // An executable directly below the root keeps the "/", as an empty result would mean that the
  // path is unknown.
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace WebView2ToolHost
