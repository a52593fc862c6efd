#pragma once
// Calls PageService with an argument line and compares the reply text and exit code. Lines and
// replies are written in UTF-8 for readability; "{tmp}" stands for the test's fixture folder.
#include <span>
#include <string>

namespace harness {

struct PageCase {
  std::string line;
  std::string reply;
  int code = 0;
};

struct PageRun {
  std::u16string reply;
  int code = 0;
};

// Calls PageService with the runner's buffer size unless told otherwise.
PageRun CallPage(const std::u16string& line, int capacity = 262144);
PageRun CallPage(const std::string& utf8Line, int capacity = 262144);

void ExpectPageCases(std::span<const PageCase> cases);

}  // namespace harness
