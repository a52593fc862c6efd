#include "platform/process.h"

namespace platform {

std::vector<std::string> ProcessArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  if (args.empty()) args.emplace_back();
  return args;
}

bool RawCommandLineTail(std::string& tail) {
  tail.clear();
  return false;
}

}  // namespace platform
