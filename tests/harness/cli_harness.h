#pragma once
// Runs the built executable with an argument list and compares its standard output bytes and
// exit code. Rows may use "{tmp}" in arguments and expected output: it stands for a fresh fixture
// folder of the test.
#include <span>
#include <string>
#include <vector>

namespace harness {

struct CliRun {
  std::string out;
  std::string err;  // standard error, kept only when a launcher runs the program
  int code = -1;
};

struct CliCase {
  std::vector<std::string> args;  // without the program path; UTF-8 (any bytes)
  std::string out;                // expected standard output, byte for byte
  int code = 0;
};

// Runs the executable with standard input closed. Standard error is discarded, except under a
// launcher, whose own messages are kept; a launcher that fails to start the program is tried once
// more.
CliRun RunQuenlar(const std::vector<std::string>& args);

// A fixture folder for the current test, emptied on first use in each test.
std::string FixtureDir();
// Writes a fixture file into FixtureDir() and answers its path.
std::string WriteFixture(const std::string& name, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);

// True when the tables run against the Windows build (file names there cannot hold every
// character a Linux name can).
bool TargetIsWindows();

// Replaces "{tmp}" with FixtureDir().
std::string Expand(const std::string& s);

// Runs every row; failures name the row.
void ExpectCliCases(std::span<const CliCase> cases);

}  // namespace harness
