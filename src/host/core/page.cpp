/*
 * Builds the texts handed to the web view: the page with its icon filled in, a page with inlined
 * styles, a notice for a missing page, and the scripts that start the bridge and report the first
 * frame. AssemblePage does the main work through ReplaceAll and ReadMetaContent, which search
 * plain text and do not parse HTML.
 */
#include "host/core/page.h"

#include "host/core/json_fields.h"
#include "text/base64_text.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

// Animation callbacks run before their frame is painted, so the second one shows that a first
// frame has gone by, and the timeout lets the current one finish before the message is posted. The
// load event is awaited only if the page is not already complete, since it would not fire again.
const char16_t kFirstFrameProbe[] =
    u"(function(){function p(){try{if(window.chrome&&chrome.webview)chrome.webview.postMessage("
    u"'__firstFrame');}catch(e){}}function w(){requestAnimationFrame(function(){"
    u"requestAnimationFrame(function(){setTimeout(p,0);});});}if(document.readyState==='complete')"
    u"w();else window.addEventListener('load',w);})();";

std::string Base64Encode(std::string_view bytes) { return text::Base64Text(bytes); }

std::u16string IconDataUrl(std::string_view iconBytes) {
  if (iconBytes.empty()) return {};
  std::string url = "data:image/x-icon;base64," + Base64Encode(iconBytes);
  // Widening byte by byte is correct because the prefix and Base64 are pure ASCII.
  return std::u16string(url.begin(), url.end());
}

std::u16string ReplaceAll(std::u16string_view text, std::u16string_view placeholder,
                          std::u16string_view value) {
  std::u16string out;
  size_t pos = 0;
  for (;;) {
    size_t at = text.find(placeholder, pos);
    // An empty placeholder would be found at the same position forever, so it leaves the text
    // unchanged.
    if (at == std::u16string_view::npos || placeholder.empty()) break;
    out.append(text.substr(pos, at - pos));
    out.append(value);
    pos = at + placeholder.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The name attribute must come before content, and both need double quotes. For name="x"
// content="y" the search for content starts behind the name, and the result is y. Anything missing
// gives an empty text.
std::u16string ReadMetaContent(std::u16string_view page, std::u16string_view name) {
  std::u16string attr = u"name=\"" + std::u16string(name) + u"\"";
  size_t at = page.find(attr);
  if (at == std::u16string_view::npos) return {};
  constexpr std::u16string_view kContent = u"content=\"";
  size_t c = page.find(kContent, at + attr.size());
  if (c == std::u16string_view::npos) return {};
  size_t start = c + kContent.size();
  size_t end = page.find(u'"', start);
  if (end == std::u16string_view::npos) return {};
  return std::u16string(page.substr(start, end - start));
}

AssembledPage AssemblePage(std::string_view pageUtf8, std::string_view iconBytes,
                           std::u16string_view displayName, const char16_t* configCliName) {
  AssembledPage page;
  // The byte-order mark of the resource is not page text; index.html is written without it.
  if (pageUtf8.substr(0, 3) == "\xEF\xBB\xBF") pageUtf8.remove_prefix(3);
  std::u16string html = text::Utf8ToUtf16Lenient(pageUtf8);
  // Without icon bytes the placeholder is replaced by nothing, so it does not stay in the page.
  page.html = ReplaceAll(html, u"{{APP_ICON}}", IconDataUrl(iconBytes));
  size_t open = page.html.find(u"<title>");
  if (open != std::u16string::npos) {
    // 7 is the length of "<title>".
    size_t start = open + 7;
    size_t close = page.html.find(u"</title>", start);
    if (close != std::u16string::npos) page.title = page.html.substr(start, close - start);
  }
  if (page.title.empty()) page.title = displayName;
  // Only null asks for the meta content; an empty configured name is kept as empty.
  page.cliName = configCliName ? std::u16string(configCliName)
                               : ReadMetaContent(page.html, u"tool-cli");
  return page;
}

std::u16string InlineStyleSheet(std::u16string_view page, std::string_view cssUtf8) {
  std::u16string style = u"<style id=\"__inlineAppCss\">" + text::Utf8ToUtf16Lenient(cssUtf8) +
                         u"</style>";
  std::u16string out(page);
  size_t head = out.find(u"</head>");
  // At the end of the head the styles follow those already there and win over rules of equal
  // weight. Without a closing head tag they go to the very start.
  out.insert(head == std::u16string::npos ? 0 : head, style);
  return out;
}

std::u16string MissingPageHtml(uint32_t colorref) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string hex = u"#";
  // A COLORREF holds red in its lowest byte, while CSS writes red first, so the bytes are taken
  // from low to high: 0x00332211 becomes #112233.
  for (uint32_t byte : {colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF}) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return u"<body style='background:" + hex +
         u";color:#eee;font:14px sans-serif;display:flex;align-items:center;"
         u"justify-content:center'><工具>.html 资源缺失（RCDATA 100）</body>";
}

std::u16string LaunchScript(std::u16string_view cliName, std::u16string_view launchArgs,
                            std::string_view bridgeUtf8) {
  // The two values are set before the bridge text, so the bridge can read them as soon as it runs.
  // Quoting keeps quotes or line breaks in the arguments from ending the literal.
  return u"window.__toolExeName=" + JsQuoteAscii(cliName) + u";" + u"window.__toolLaunchArgs=" +
         JsQuoteAscii(launchArgs) + u";" + text::Utf8ToUtf16Lenient(bridgeUtf8);
}

}  // namespace WebView2ToolHost
