#pragma once
// Argument splitting as Windows' CommandLineToArgvW does it, so that the page's argument lines
// and the command line behave alike on every platform.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line. The first token follows the program-path rule (quotes delimit it, no
// backslash processing); later tokens follow the quote and backslash rules. An empty line yields
// no tokens (Windows would answer the program path; callers here treat an empty line apart).
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

// Quotes one argument so that SplitCommandLine gives it back unchanged as a later token: wrapped
// in quotes only when it is empty or holds a blank, tab or quote; inner quotes get a backslash
// and backslash runs before a quote or the closing quote are doubled.
std::u16string QuoteArgument(std::u16string_view arg);

// Always-quoted form of QuoteArgument (the page quotes every free-text value).
std::u16string QuoteArgumentAlways(std::u16string_view arg);

}  // namespace platform
