/*
 * Carries a HostConfig across a plain C struct and back, field by field. Strings cross as bare
 * pointers and are not copied, so the caller's texts must live as long as either side uses them. A
 * field added to one direction must be added to the other or it is lost on the way. The tool name
 * and listenFd have no place in HostConfig, so the receiver takes them from the struct itself.
 */
#include "host/core/window_module.h"

namespace WebView2ToolHost {

namespace {
// The cast keeps null as null, so an absent text is still absent on the far side.
const uint16_t* In(const char16_t* s) { return reinterpret_cast<const uint16_t*>(s); }
const char16_t* Out(const uint16_t* s) { return reinterpret_cast<const char16_t*>(s); }
}  // namespace

// In and Out reinterpret the text in place, which works only while both unit types have the same
// size.
static_assert(sizeof(char16_t) == sizeof(uint16_t));

QuenlarWindowArgs ToWindowArgs(const HostConfig& c, const char16_t* toolName, int listenFd) {
  // Zeroed first, so a field not set below reads as 0 or null.
  QuenlarWindowArgs a{};
  a.abiVersion = QUENLAR_WINDOW_ABI_VERSION;
  a.structSize = sizeof a;
  a.windowClass = In(c.windowClass);
  a.displayName = In(c.displayName);
  a.dataFolder = In(c.dataFolder);
  a.appHost = In(c.appHost);
  a.mediaHost = In(c.mediaHost);
  a.browserArgs = In(c.browserArgs);
  a.cliName = In(c.cliName);
  a.commandLine = In(c.commandLine);
  a.pageResource = c.pageResource;
  a.iconResource = c.iconResource;
  a.pageIconResource = c.pageIconResource;
  a.defaultWidth = c.defaultWidth;
  a.defaultHeight = c.defaultHeight;
  a.minWidth = c.minWidth;
  a.minHeight = c.minHeight;
  a.backgroundColor = c.backgroundColor;
  a.revealTimeoutMs = c.revealTimeoutMs;
  a.revealDelayMs = c.revealDelayMs;
  a.closeGraceMs = c.closeGraceMs;
  // Same signature with uint16_t for char16_t: a plain C function pointer on both sides.
  a.handler = reinterpret_cast<QuenlarPageHandler>(c.handler);
  a.messageHook = reinterpret_cast<QuenlarMessageHook>(c.messageHook);
  // Handed over untouched beside its hook; the two belong together.
  a.messageHookContext = c.messageHookContext;
  a.prepareClose = c.prepareClose;
  a.extractPage = c.extractPage;
  a.singleInstance = c.singleInstance;
  a.toolName = In(toolName);
  a.listenFd = listenFd;
  return a;
}

HostConfig FromWindowArgs(const QuenlarWindowArgs& a) {
  HostConfig c;
  c.windowClass = Out(a.windowClass);
  c.displayName = Out(a.displayName);
  c.dataFolder = Out(a.dataFolder);
  c.appHost = Out(a.appHost);
  c.mediaHost = Out(a.mediaHost);
  c.browserArgs = Out(a.browserArgs);
  c.cliName = Out(a.cliName);
  c.commandLine = Out(a.commandLine);
  c.pageResource = a.pageResource;
  c.iconResource = a.iconResource;
  c.pageIconResource = a.pageIconResource;
  c.defaultWidth = a.defaultWidth;
  c.defaultHeight = a.defaultHeight;
  c.minWidth = a.minWidth;
  c.minHeight = a.minHeight;
  c.backgroundColor = a.backgroundColor;
  c.revealTimeoutMs = a.revealTimeoutMs;
  c.revealDelayMs = a.revealDelayMs;
  c.closeGraceMs = a.closeGraceMs;
  // Casts back to the type ToWindowArgs started from, so the handler is called by its own
  // signature.
  c.handler = reinterpret_cast<PageCommandHandler>(a.handler);
  c.messageHook = reinterpret_cast<MessageHook>(a.messageHook);
  c.messageHookContext = a.messageHookContext;
  // The struct's flags are numbers: true crosses as 1, and any nonzero value reads back as true.
  c.prepareClose = a.prepareClose != 0;
  c.extractPage = a.extractPage != 0;
  c.singleInstance = a.singleInstance != 0;
  return c;
}

}  // namespace WebView2ToolHost
