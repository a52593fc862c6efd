#pragma once
// The toolbox's in-process handler of the page's "--ui" argument lines.
#include <cstdint>

#include "frontend/reply.h"

namespace app {

// Answers one argument line with a UTF-16 JSON reply in out (capacity in units, terminator
// included) and returns the exit code. Keeps no state; any thread.
int32_t PageService(const char16_t* line, char16_t* out, int32_t capacity);

// The two file sub-commands.
int32_t PageRead(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);
int32_t PageWrite(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);

}  // namespace app
