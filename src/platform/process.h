#pragma once
// The process's own arguments.
#include <string>
#include <vector>

namespace platform {

// The arguments as UTF-8 bytes, element 0 the program path: argv on Linux (bytes as given, valid
// or not), the split GetCommandLineW on Windows.
std::vector<std::string> ProcessArguments(int argc, char** argv);

// The command-line text after the program path exactly as the system holds it, as UTF-8; false
// where no such text exists (Linux, whose arguments arrive already split).
bool RawCommandLineTail(std::string& tail);

// Processors this process may run on (its affinity, which a container or `taskset` narrows),
// at least 1. Not the machine's count: threads beyond these only take turns.
int UsableProcessors();

}  // namespace platform
