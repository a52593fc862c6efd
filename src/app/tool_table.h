#pragma once
// The tools the two front ends dispatch to.
#include <cstdint>
#include <string_view>

#include "frontend/cli_options.h"
#include "frontend/reply.h"

namespace app {

// Runs the command the options select (not help); answers the exit code.
int RunToolCommand(const frontend::CliOptions& options);

using PageCommand = int32_t (*)(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);
struct PageCommandEntry {
  std::u16string_view name;
  PageCommand run;
};
// The page sub-commands in the order their names are compared.
extern const PageCommandEntry kPageCommands[];
extern const size_t kPageCommandCount;

}  // namespace app
