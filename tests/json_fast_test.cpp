// Validate mode confirms clean documents through a vector pass and leaves every fault to the
// byte-by-byte scanner. Minify always runs that scanner, so on any input the two must agree on
// acceptance, message, line and column. The vector pass is also run alone, with the input cut into
// tiny pieces over several threads, and must then say "valid" exactly when the scanner does (it
// may only stay silent on what it hands over by design: deep nesting, very long backslash runs).
// Random documents with planted faults from fixed seeds, shaped so that strings, escapes,
// characters and backslash runs cross 64-byte blocks, pieces and 16 KiB batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "text/utf8.h"
#include "harness/test_util.h"
#include "tools/json.h"
#include "tools/json_fast.h"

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

enum class Decides { Alone, MayHandOver };

using harness::Feed;

// Validate must answer exactly what the scanner answers; the vector pass alone, whole or in
// pieces, must never confirm what the scanner refuses, and unless told otherwise must confirm
// what it accepts.
void ExpectSameAsScanner(const std::string& input, Decides decides = Decides::Alone) {
  const Result fast = RunMode(input, tools::kJsonValidate);
  const Result scanner = RunMode(input, tools::kJsonMinify);
  SCOPED_TRACE("input (" + std::to_string(input.size()) + " bytes): " + Printable(input));
  ASSERT_EQ(fast.ok, scanner.ok);
  ASSERT_EQ(text::Utf16ToUtf8(fast.message), text::Utf16ToUtf8(scanner.message));
  ASSERT_EQ(fast.line, scanner.line);
  ASSERT_EQ(fast.column, scanner.column);
  if (!tools::json_fast::Available()) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  const auto length = static_cast<int32_t>(input.size());
  struct Cut {
    int32_t piece;
    int threads;
  };
  // Piece 0: the cut the pass picks itself. Large inputs keep to pieces of a useful size.
  const std::initializer_list<Cut> small = {Cut{0, 1}, Cut{64, 1}, Cut{64, 3}, Cut{192, 2}};
  const std::initializer_list<Cut> large = {Cut{0, 1}, Cut{65536, 3}};
  for (const Cut cut : input.size() < (1u << 20) ? small : large) {
    SCOPED_TRACE("piece " + std::to_string(cut.piece) + ", threads " + std::to_string(cut.threads));
    const bool alone = cut.piece == 0 ? tools::json_fast::Validate(bytes, length)
                                      : tools::json_fast::ValidateInPieces(bytes, length, cut.piece, cut.threads);
    if (alone) {
      ASSERT_TRUE(scanner.ok) << "the vector pass confirmed a document the scanner refuses";
    }
    if (decides == Decides::Alone) {
      ASSERT_EQ(alone, scanner.ok);
    }
  }
  // The same pass over the document as it arrives, a window at a time: window and piece edges
  // fall inside strings, escapes, characters and numbers, and faults lie in later windows.
  struct Window {
    int32_t slice;
    int threads;
  };
  const std::initializer_list<Window> tiny = {Window{64, 1}, Window{128, 1}, Window{64, 3}};
  const std::initializer_list<Window> medium = {Window{4096, 1}, Window{4096, 3}};
  const std::initializer_list<Window> big = {Window{0, 0}, Window{1 << 18, 3}};
  const auto kBest = tools::json_fast::Best();
  for (const Window w : input.size() < (16u << 10) ? tiny : input.size() < (1u << 20) ? medium : big) {
    SCOPED_TRACE("stream slice " + std::to_string(w.slice) + ", threads " + std::to_string(w.threads));
    Feed feed{&input};
    const bool streamed = w.slice == 0 ? tools::json_fast::ValidateStream(&Feed::Read, &feed, input.size())
                                       : tools::json_fast::ValidateStream(&Feed::Read, &feed, w.slice, w.threads, kBest);
    if (streamed) {
      ASSERT_TRUE(scanner.ok) << "the streamed pass confirmed a document the scanner refuses";
    }
    if (decides == Decides::Alone) {
      ASSERT_EQ(streamed, scanner.ok);
    }
  }
  // Every kernel this machine runs gives the same answer, whichever Validate picked.
  for (const auto kernel : {tools::json_fast::Kernel::kAvx2, tools::json_fast::Kernel::kAvx512}) {
    if (!tools::json_fast::Supported(kernel)) continue;
    SCOPED_TRACE(kernel == tools::json_fast::Kernel::kAvx2 ? "AVX2 kernel" : "AVX-512 kernel");
    {
      Feed feed{&input};
      const bool small = input.size() < (16u << 10);
      const bool streamed = tools::json_fast::ValidateStream(&Feed::Read, &feed, small ? 64 : 16384, small ? 1 : 2, kernel);
      if (decides == Decides::Alone) {
        ASSERT_EQ(streamed, scanner.ok) << "streamed";
      }
    }
    const int32_t whole = (length + 63) / 64 * 64;
    for (const Cut cut : {Cut{whole, 1}, Cut{input.size() < (1u << 20) ? 64 : 65536, 3}}) {
      const bool alone = tools::json_fast::ValidateInPieces(bytes, length, cut.piece, cut.threads, kernel);
      if (alone) {
        ASSERT_TRUE(scanner.ok) << "the vector pass confirmed a document the scanner refuses";
      }
      if (decides == Decides::Alone) {
        ASSERT_EQ(alone, scanner.ok);
      }
    }
  }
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

TEST(JsonValidateFast, EveryTokenAtAPieceEdge) {
  // Blanks push each byte of a short document onto the start of the second 64-byte piece, so that
  // every token in turn is the first (or second) one a piece sees; in the second form the last
  // byte moves on to a third piece, so the middle piece leaves its containers open.
  const char* kCases[] = {
      "{\"a\":1,\"b\":[true,null,\"x\"]}", "[[],{},[{}],\"s\",-1.5e3]", "{\"a\",\"b\":1}", "{\"a\":1 \"b\":2}",
      "[1:2]", "{\"a\":1,\"b\"}", "[\"a\":1]", "{\"a\":[1}]", "[{\"a\":1]}", "{\"k\":{\"k\":{}},\"j\":[]}",
      "[1,[2,[3,[4]]],5]", "[1,\"a\":2,3]", "[1,\"a\":2]", "{\"a\":1,2,\"b\":3}", "{\"a\":{\"b\":{\"c\":1}},}", "[[1,2],3,]", "\"top\"", "17", "[]]", "[{}}", "{}",
  };
  for (const char* text : kCases) {
    const std::string doc = text;
    for (size_t at = 0; at <= doc.size(); ++at) {
      const std::string head = doc.substr(0, at) + std::string(64 - at, ' ');
      ExpectSameAsScanner(head + doc.substr(at));
      if (at + 1 < doc.size()) {
        const std::string middle = doc.substr(at, doc.size() - 1 - at);
        ExpectSameAsScanner(head + middle + std::string(64 - middle.size(), ' ') + doc.back());
      }
    }
  }
}

TEST(JsonValidateFast, DeepNesting) {
  // Depths on both sides of where the vector pass hands over to the scanner.
  for (int depth : {1, 1023, 1024, 1025, 5000}) {
    const std::string open(static_cast<size_t>(depth), '[');
    const std::string close(static_cast<size_t>(depth), ']');
    const Decides decides = depth <= 1024 ? Decides::Alone : Decides::MayHandOver;
    ExpectSameAsScanner(open + close, decides);
    ExpectSameAsScanner(open + "1" + close, decides);
    ExpectSameAsScanner(open + close.substr(1));
    ExpectSameAsScanner(open + "1," + close);
  }
  std::string objects;
  for (int i = 0; i < 1100; ++i) objects += "{\"k\":";
  objects += "0";
  ExpectSameAsScanner(objects + std::string(1100, '}'), Decides::MayHandOver);
  ExpectSameAsScanner(objects + std::string(1099, '}'));
  // Containers that a piece closes without having opened them, many levels at a time.
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += i % 3 ? "[1,{\"k\":" : "{\"k\":[";
  mixed += "\"v\"";
  std::string closers;
  for (int i = 299; i >= 0; --i) closers += i % 3 ? "}]" : "]}";
  ExpectSameAsScanner(mixed + closers);
  for (size_t at : {size_t{0}, size_t{1}, size_t{150}, closers.size() - 1}) {
    std::string wrong = closers;
    wrong[at] = wrong[at] == '}' ? ']' : '}';
    ExpectSameAsScanner(mixed + wrong);
  }
}

TEST(JsonValidateFast, BackslashRunsAcrossPieces) {
  // Runs longer than a piece; beyond a few thousand the vector pass hands over.
  for (int run : {63, 64, 65, 200, 4095, 4096, 4097, 9000, 9001}) {
    const std::string doc = "[\"" + std::string(static_cast<size_t>(run), '\\') + "\", 1]";
    ExpectSameAsScanner(doc, run < 4000 ? Decides::Alone : Decides::MayHandOver);
    ExpectSameAsScanner("[\"x" + std::string(static_cast<size_t>(run), '\\') + "\"]",
                        run < 4000 ? Decides::Alone : Decides::MayHandOver);
  }
}

TEST(JsonValidateFast, LargeDocumentOverThreads) {
  // Big enough for the automatic cut into pieces over several threads.
  Generator gen(777);
  const std::string doc = gen.Document(6u << 20);
  ExpectSameAsScanner(doc);
  for (uint32_t seed = 0; seed < 6; ++seed) {
    Generator planter(900 + seed);
    ExpectSameAsScanner(planter.Plant(doc));
  }
}

}  // namespace
