#pragma once
// The command-line front end.
#include <string>
#include <vector>

#include "frontend/cli_options.h"

namespace app {

// Runs one command for the process arguments (element 0 is the program path) and answers the exit
// code: 0 success, 1 invalid input, 2 argument error, 3 file failure.
// paths, when given, holds the same arguments with the bytes of file names kept (PathToUtf16).
int RunCli(const std::vector<std::u16string>& args,
           const std::vector<std::u16string>& paths = {});

// Parses args[1..count-1]; false is a usage error. Text fields of options point into args, the
// --file and --out-file values into paths when it is given (count elements).
bool ParseArgs(int count, const std::u16string* args, frontend::CliOptions& options,
               const std::u16string* paths = nullptr);

// The help text, CR LF line ends.
extern const char16_t kHelpText[];

}  // namespace app
