#pragma once
// <windows.h> for the backend, included before any host header. Its PostMessage macro would
// rename HostPlatform::PostMessage in this build only; the API is called as PostMessageW.
#include <windows.h>
#undef PostMessage
