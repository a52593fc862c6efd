// Stand-in for the command-line executable in the runner's child-process tests. Its arguments
// are a small script of operations, run in order; output goes out unbuffered so that standard
// output and standard error keep their order on the runner's single pipe.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::_Exit(90);
    done += static_cast<size_t>(n);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// out TEXT | err TEXT | hex BYTES | big COUNT | sleep MS | pidfile PATH | cwd | stdin | argv |
// die | exit CODE
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string op = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (op == "out") {
      WriteAll(1, value), ++i;
    } else if (op == "err") {
      WriteAll(2, value), ++i;
    } else if (op == "hex") {
      std::string bytes;
      for (size_t k = 0; value[k] && value[k + 1]; k += 2) {
        bytes.push_back(static_cast<char>(HexDigit(value[k]) * 16 + HexDigit(value[k + 1])));
      }
      WriteAll(1, bytes), ++i;
    } else if (op == "big") {
      WriteAll(1, std::string(std::strtoul(value, nullptr, 10), 'x')), ++i;
    } else if (op == "sleep") {
      ::usleep(static_cast<useconds_t>(std::strtoul(value, nullptr, 10) * 1000)), ++i;
    } else if (op == "pidfile") {
      std::string tmp = std::string(value) + ".tmp";
      FILE* f = std::fopen(tmp.c_str(), "w");
      if (!f) return 91;
      std::fprintf(f, "%d", static_cast<int>(::getpid()));
      std::fclose(f);
      std::rename(tmp.c_str(), value);  // readers never see a half-written file
      ++i;
    } else if (op == "cwd") {
      char buf[4096];
      if (!::getcwd(buf, sizeof buf)) return 92;
      WriteAll(1, buf);
    } else if (op == "stdin") {
      char buf[256];
      ssize_t n = ::read(0, buf, sizeof buf);
      WriteAll(1, "stdin:" + std::to_string(n));
    } else if (op == "argv") {
      for (int k = i + 1; k < argc; ++k) WriteAll(1, std::string("[") + argv[k] + "]");
      return 0;
    } else if (op == "die") {
      std::raise(SIGKILL);
    } else if (op == "exit") {
      return std::atoi(value);
    } else {
      return 93;
    }
  }
  return 0;
}
