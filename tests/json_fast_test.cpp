// Validate mode confirms clean documents through a vector pass and leaves every fault to the
// byte-by-byte scanner. Minify always runs that scanner, so on any input the two must agree on
// acceptance, message, line and column. Random documents with planted faults from fixed seeds,
// shaped so that strings, escapes, characters and backslash runs cross 64-byte blocks and 16 KiB
// chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "text/utf8.h"
#include "tools/json.h"

namespace {

struct Result {
  bool ok = false;
  std::u16string message;
  int32_t line = 0;
  int32_t column = 0;
};

Result RunMode(const std::string& input, int mode) {
  text::ErrMessage message;
  text::HeapBuf out;
  Result r;
  r.ok = tools::JsonTransform(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()), mode,
      tools::kJsonIndentTwo, mode == tools::kJsonValidate ? nullptr : &out, &r.line, &r.column,
      message.Buf());
  r.message = std::u16string(message.View());
  return r;
}

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char ch : s.substr(0, 400)) {
    if (ch >= 0x20 && ch < 0x7F) {
      out += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", ch);
      out += hex;
    }
  }
  return s.size() > 400 ? out + "..." : out;
}

// Validate must answer exactly what the scanner answers.
void ExpectSameAsScanner(const std::string& input) {
  const Result fast = RunMode(input, tools::kJsonValidate);
  const Result scanner = RunMode(input, tools::kJsonMinify);
  SCOPED_TRACE("input (" + std::to_string(input.size()) + " bytes): " + Printable(input));
  ASSERT_EQ(fast.ok, scanner.ok);
  ASSERT_EQ(text::Utf16ToUtf8(fast.message), text::Utf16ToUtf8(scanner.message));
  ASSERT_EQ(fast.line, scanner.line);
  ASSERT_EQ(fast.column, scanner.column);
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Document(size_t target) {
    std::string out;
    Blanks(out);
    out += '[';
    bool first = true;
    while (out.size() < target) {
      if (!first) out += ',';
      first = false;
      Blanks(out);
      Value(out, 0);
      Blanks(out);
    }
    out += ']';
    Blanks(out);
    return out;
  }

  // One planted fault: a byte replaced, inserted or removed, or the document cut short.
  std::string Plant(std::string doc) {
    static const char kBytes[] = {'"', '\\', '{', '}', '[', ']', ':', ',', ' ', '\n', '\r', '\t', '0',
                                  '-', '.', 'e', 'x', 'u', 't', 'n', '\x01', '\x1f', '\x1a', '\x7f'};
    static const unsigned char kHigh[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC3, 0xE4, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
    const size_t at = Pick(doc.size());
    auto byte = [&]() -> char {
      if (Pick(3) == 0) return static_cast<char>(kHigh[Pick(sizeof(kHigh))]);
      return kBytes[Pick(sizeof(kBytes))];
    };
    switch (Pick(4)) {
      case 0: doc[at] = byte(); break;
      case 1: doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), byte()); break;
      case 2: doc.erase(at, 1); break;
      default: doc.resize(at); break;
    }
    if (doc.empty()) doc = "[";
    return doc;
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  void Blanks(std::string& out) {
    static const char* kRuns[] = {"", "", " ", "\n", "\r\n", "\t", "  ", "\n    ", "                                   "};
    out += kRuns[Pick(sizeof(kRuns) / sizeof(kRuns[0]))];
  }

  void String(std::string& out) {
    static const char* kPieces[] = {"a", "plain words", "名字", "Ä", "😀", "\\n", "\\\"", "\\\\", "\\\\\\\\",
                                    "\\u00e9", "\\uD83D", "\\/", "\\t", "\\b\\f\\r", "{[,:]}", "0123456789abcdef"};
    out += '"';
    const size_t pieces = Pick(4) == 0 ? 20 + Pick(60) : Pick(6);
    for (size_t i = 0; i < pieces; ++i) out += kPieces[Pick(sizeof(kPieces) / sizeof(kPieces[0]))];
    out += '"';
  }

  void Value(std::string& out, int depth) {
    const size_t kind = depth > 6 ? Pick(4) : Pick(7);
    switch (kind) {
      case 0: String(out); break;
      case 1: {
        static const char* kNumbers[] = {"0", "-0", "12", "-7.25", "1e9", "1.50E+03", "3.0e-2", "123456789012345678901"};
        out += kNumbers[Pick(sizeof(kNumbers) / sizeof(kNumbers[0]))];
        break;
      }
      case 2: {
        static const char* kLiterals[] = {"true", "false", "null"};
        out += kLiterals[Pick(3)];
        break;
      }
      case 3: out += Pick(2) ? "[]" : "{}"; break;
      case 4:
      case 5: {
        out += '{';
        const size_t members = Pick(5);
        for (size_t i = 0; i < members; ++i) {
          if (i) out += ',';
          Blanks(out);
          String(out);
          Blanks(out);
          out += ':';
          Blanks(out);
          Value(out, depth + 1);
          Blanks(out);
        }
        out += '}';
        break;
      }
      default: {
        out += '[';
        const size_t items = Pick(5);
        for (size_t i = 0; i < items; ++i) {
          if (i) out += ',';
          Blanks(out);
          Value(out, depth + 1);
          Blanks(out);
        }
        out += ']';
        break;
      }
    }
  }

  std::mt19937 rng_;
};

TEST(JsonValidateFast, GeneratedDocumentsAreAccepted) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Generator gen(seed);
    const std::string doc = gen.Document(seed % 8 == 0 ? 40000 : 50 + seed * 37);
    ASSERT_TRUE(RunMode(doc, tools::kJsonMinify).ok) << "generator made an invalid document, seed " << seed;
    ExpectSameAsScanner(doc);
  }
}

TEST(JsonValidateFast, PlantedFaultsMatchTheScanner) {
  for (uint32_t seed = 100; seed < 2100; ++seed) {
    Generator gen(seed);
    const std::string doc = gen.Document(20 + (seed % 13) * 41);
    ExpectSameAsScanner(gen.Plant(doc));
  }
}

TEST(JsonValidateFast, FaultsBeyondTheFirstChunk) {
  // The document spans several 16 KiB chunks; the fault sits anywhere, often near the end.
  for (uint32_t seed = 5000; seed < 5060; ++seed) {
    Generator gen(seed);
    const std::string doc = gen.Document(70000);
    ExpectSameAsScanner(gen.Plant(doc));
  }
}

TEST(JsonValidateFast, EdgesAtBlockBoundaries) {
  // A string whose escape, character or closing quote falls on each offset around a block edge.
  const char* kInner[] = {"\\\"", "\\\\", "\\u00e9", "\\u00", "é", "中", "😀", "\xE4\xB8", "\\", "\x01", "\\x"};
  for (int pad = 50; pad < 140; ++pad) {
    for (const char* inner : kInner) {
      const std::string body = std::string(static_cast<size_t>(pad), 'a') + inner;
      ExpectSameAsScanner("[\"" + body + "\"]");
      ExpectSameAsScanner("[\"" + body + "\", 1]");
      ExpectSameAsScanner("[\"" + body);
      ExpectSameAsScanner(std::string(static_cast<size_t>(pad), ' ') + "\"" + inner + "\"");
    }
    // Backslash runs of every length ending at the block edge.
    for (int run = 1; run <= 6; ++run) {
      ExpectSameAsScanner("[\"" + std::string(static_cast<size_t>(pad), 'b') + std::string(static_cast<size_t>(run), '\\') + "\"]");
    }
    // Numbers and literals cut or followed by something else at the edge.
    for (const char* scalar : {"123", "-1.5e3", "true", "nul", "falsey", "1.", "01", "1\"", "true\"", "-"}) {
      ExpectSameAsScanner(std::string(static_cast<size_t>(pad), ' ') + "[" + scalar + "]");
      ExpectSameAsScanner(std::string(static_cast<size_t>(pad), ' ') + scalar);
    }
  }
}

TEST(JsonValidateFast, StructureFaults) {
  const char* kCases[] = {
      "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":}", "{1:2}", "[1 2]", "[1}", "{\"a\":1]", "[\"a\"\"b\"]",
      "[\"a\"x]", "[\"a\" x]", "{} {}", "[] 1", "\"a\" \"b\"", "[", "{", "{\"a\"", "{\"a\":", "]", "}",
      ":", ",", "[\x1a]", "[1,\x1b]", "[1,\x0c\x32]", "[\x0c]", "{\"a\"\x0c:1}", "[\"\x0c\"]", "{\"a\"\x1a 1}", "[1]\x01", "\xEF\xBB\xBF[]", "[\xC3\xA9]", "\"\xC3\xA9\"",
      "[\"\\u12\"]", "[\"\\uGGGG\"]", "[\"\\u00E9\\u00e9\"]", "[true false]", "[nulll]", "[-]",
      "{\"a\":{\"b\":[{\"c\":[]}]}}", "{\"a\":{\"b\":[{\"c\":[}]}}",
  };
  for (const char* input : kCases) ExpectSameAsScanner(input);
}

TEST(JsonValidateFast, DeepNesting) {
  // Depths on both sides of where the vector pass hands over to the scanner.
  for (int depth : {1, 1023, 1024, 1025, 5000}) {
    const std::string open(static_cast<size_t>(depth), '[');
    const std::string close(static_cast<size_t>(depth), ']');
    ExpectSameAsScanner(open + close);
    ExpectSameAsScanner(open + "1" + close);
    ExpectSameAsScanner(open + close.substr(1));
    ExpectSameAsScanner(open + "1," + close);
  }
  std::string objects;
  for (int i = 0; i < 1100; ++i) objects += "{\"k\":";
  objects += "0";
  ExpectSameAsScanner(objects + std::string(1100, '}'));
  ExpectSameAsScanner(objects + std::string(1099, '}'));
}

}  // namespace
