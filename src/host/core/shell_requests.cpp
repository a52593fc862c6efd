/*
 * Answers the page's service messages: a handler reads its fields from the message JSON, calls the
 * platform service, and posts a reply carrying the message's id so the page can match it. Drops
 * travel the same way to the page but answer no message and carry no id. Clipboard reads and
 * elevated relaunches reply later from a callback that holds this object, so it must outlive them.
 * MapFolder fills the folder table that the two media methods read; those return their answer to
 * the caller instead of posting it.
 */
#include "host/core/shell_requests.h"

#include <algorithm>

#include "host/core/host_messages.h"
#include "host/core/json_fields.h"
#include "platform/args.h"
#include "platform/folders.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

// Only text is folded, so the prefix must be given in lower case. Folding covers A to Z alone and
// depends on no locale.
bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::vector<std::u16string> Wide(const std::vector<std::string>& paths) {
  std::vector<std::u16string> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) out.push_back(text::Utf8ToUtf16Lenient(p));
  return out;
}

}  // namespace

bool IsWebAddress(std::u16string_view url) {
  return StartsWithIgnoringCase(url, u"http://") || StartsWithIgnoringCase(url, u"https://");
}

std::vector<std::string> RelaunchArguments(std::u16string_view requested,
                                           std::u16string_view launchArgs) {
  // An empty request falls back to the current launch arguments, so a page cannot ask for a
  // relaunch with none while the current launch had some.
  std::u16string_view line = requested.empty() ? launchArgs : requested;
  std::vector<std::string> args;
  if (line.empty()) return args;
  // The first token of a command line is the program; a stand-in keeps every argument a later
  // token, so quotes and backslashes read as the page wrote them.
  std::vector<std::u16string> tokens = platform::SplitCommandLine(u"x " + std::u16string(line));
  for (size_t i = 1; i < tokens.size(); ++i) args.push_back(text::Utf16ToUtf8(tokens[i]));
  return args;
}

std::vector<std::string> UriListToPaths(std::string_view uriList) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < uriList.size()) {
    size_t end = uriList.find('\n', start);
    if (end == std::string_view::npos) end = uriList.size();
    std::string_view line = uriList.substr(start, end - start);
    // Moved on before the checks below, so a skipped line cannot stall the loop. A last line
    // without a newline leaves start past the end, which ends it.
    start = end + 1;
    // Lines may end in CR LF; a CR left on would become part of the file name.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || !StartsWithIgnoringCase(line, "file:")) continue;
    std::string_view rest = line.substr(5);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      size_t slash = rest.find('/');
      // An authority with no slash after it names no path.
      if (slash == std::string_view::npos) continue;
      std::string_view authority = rest.substr(0, slash);
      // Another machine's file is not a path here.
      if (!authority.empty() &&
          !(authority.size() == 9 && StartsWithIgnoringCase(authority, "localhost")))
        continue;
      rest.remove_prefix(slash);
    }
    if (!rest.starts_with("/")) continue;
    // Decoded only after the authority is split off, so an escaped slash cannot move that
    // boundary.
    std::string path = PercentDecode(rest);
    // An escaped %00 shows up only after decoding; a C file call would end the path there and
    // reach a different file.
    if (path.find('\0') != std::string::npos) continue;
    paths.push_back(platform::PathFromFileUri(std::move(path)));
  }
  return paths;
}

// Without a web view the message is dropped, so late callbacks need no check of their own.
void ShellRequests::Post(const std::u16string& json) {
  if (platform_.HasWebView()) platform_.PostPageJson(json);
}

void ShellRequests::Pick(std::u16string_view message) {
  std::u16string id = JsonGetString(message, u"id");
  // A pick during the close gets the same cancel, as a new modal dialog would hold the closing
  // window up.
  if (picking_ || host_.closeStarted) return Post(PickMessage(id, true, {}));
  picking_ = true;
  PickResult result = services_.ShowFileDialog(ReadPickRequest(message));
  picking_ = false;
  // A cancel carries no paths, even if the platform had filled some in.
  if (result.cancel) result.paths.clear();
  Post(PickMessage(id, result.cancel, result.paths));
}

void ShellRequests::Closing() { services_.CloseDialogs(); }

void ShellRequests::OpenTarget(std::u16string_view message, bool url) {
  std::u16string id = JsonGetString(message, u"id");
  std::u16string target = JsonGetString(message, url ? u"url" : u"path");
  bool ok = false;
  // Only web addresses are checked for their scheme; a path just has to be non-empty. A refused
  // target still gets a reply, with ok false.
  if (!target.empty() && (!url || IsWebAddress(target))) {
    std::string native = text::Utf16ToUtf8(target);
    ok = url ? services_.OpenUrl(native) : services_.OpenPath(native);
  }
  Post(ActionMessage(id, ok));
}

void ShellRequests::MapFolder(std::u16string_view message) {
  std::u16string id = JsonGetString(message, u"id");
  std::u16string path = JsonGetString(message, u"path");
  // The server starts only when a folder is to be served.
  std::string base = path.empty() ? std::string() : services_.MediaServerBase();
  MapResult result = folders_.Map(path, base, services_.Files());
  if (!result.ok) return Post(FolderNotMappedMessage(id, result.message));
  // The host that serves the base URL, as the page would compare it.
  std::u16string hostName = result.baseUrl;
  size_t scheme = hostName.find(u"://");
  if (scheme != std::u16string::npos) hostName.erase(0, scheme + 3);
  hostName.resize(std::min(hostName.find(u'/'), hostName.size()));
  Post(FolderMappedMessage(id, hostName, result.baseUrl));
}

void ShellRequests::Clipboard(std::u16string_view message) {
  std::u16string id = JsonGetString(message, u"id");
  if (JsonGetString(message, u"op") == u"write") {
    bool ok = services_.WriteClipboardText(JsonGetString(message, u"text"));
    return Post(ClipboardMessage(id, ok, u""));
  }
  // The id is copied because the reply may come after this call has returned. It reports success
  // even for empty text, so the page cannot tell a timeout from an empty clipboard.
  services_.ReadClipboardText([this, id](std::u16string text) {
    Post(ClipboardMessage(id, true, text));
  });
}

void ShellRequests::WinPref(std::u16string_view message) {
  std::u16string id = JsonGetString(message, u"id");
  if (JsonGetString(message, u"op") == u"set") {
    // The current value is the default, so a switch absent from the message stays as it is.
    host_.saveSize = JsonGetBool(message, u"saveSize", host_.saveSize);
    host_.savePos = JsonGetBool(message, u"savePos", host_.savePos);
    // Without a preferences store the switches still hold for this run.
    if (host_.prefs) {
      host_.prefs->WriteDwords({{"SaveWinSize", host_.saveSize ? 1u : 0u},
                                {"SaveWinPos", host_.savePos ? 1u : 0u}});
    }
  }
  // Any op other than set changes nothing and simply reports the values in force.
  Post(WinPrefMessage(id, host_.saveSize, host_.savePos));
}

void ShellRequests::RelaunchAdmin(std::u16string_view message) {
  std::u16string id = JsonGetString(message, u"id");
  std::vector<std::string> args = RelaunchArguments(JsonGetString(message, u"args"),
                                                    host_.launchArgs);
  services_.RelaunchElevated(args, [this, id](bool ok) {
    // The reply goes out before the close is queued, while the page is still there to get it. On
    // failure this window stays open.
    Post(ActionMessage(id, ok));
    // The elevated copy is a new instance; this one goes through its normal close.
    if (ok && platform_.HasWindow()) platform_.PostMessage(kMsgClose, nullptr);
  });
}

void ShellRequests::DropUriList(std::string_view uriList) {
  std::vector<std::string> paths = UriListToPaths(uriList);
  // A drop with no usable local path tells the page nothing.
  if (!paths.empty()) Post(DropMessage(Wide(paths)));
}

MediaAnswer ShellRequests::AnswerMedia(std::string_view rest, std::string_view range) {
  return AnswerMediaRequest(folders_, rest, range, services_.Files());
}

MediaAnswer ShellRequests::AnswerServed(bool tokenOk, std::string_view method,
                                        std::string_view rest, std::string_view range) {
  return AnswerServedRequest(tokenOk, method, folders_, rest, range, services_.Files());
}

}  // namespace WebView2ToolHost
