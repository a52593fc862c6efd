// Line engines: splitting rules, dedupe and sort tables, and a naive oracle on random texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/lines.h"

namespace {

using Lines = std::vector<std::string>;

// The span points into the string without copying it, so the string must outlive every use of the
// span. The callers pass it straight into an engine call.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Each line gets CR LF, the last one included, whatever ending the input had. That is the form in
// which the engines are expected to return their lines, so an empty list gives an empty string.
std::string Joined(const Lines& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// Readable form of bytes for failure traces.
std::string Show(const std::string& s) {
  std::string out;
  // Reading the bytes as unsigned char keeps values from 0x80 up positive. As plain char they
  // could be negative, pass the test for control characters and print as sign-extended hex.
  for (unsigned char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c >= 0x7F) {
      // An escape such as \xE4 takes four characters and a terminator, so eight bytes are enough.
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else out += static_cast<char>(c);
  }
  return out;
}

// The starting values are ones a successful call cannot leave behind. A count of -1 shows that the
// engine did not set it, whereas 0 is a real answer for empty input.
struct Result {
  bool ok = false;
  std::string bytes;
  int32_t count = -1;
};

// Runs the engine and checks what must hold for any input: a buffer is returned even for an empty
// result, a zero byte follows the content, and the message stays empty. The checks are EXPECT
// because gtest's ASSERT macros need a function that returns void.
Result Dedupe(const std::string& input) {
  text::ErrMessage message;
  text::HeapBuf out;
  Result r;
  r.ok = tools::LinesDedupe(Bytes(input), out, r.count, message.Buf());
  EXPECT_FALSE(out.IsNull());
  if (!out.IsNull()) {
    // The terminator lies just past the content and is not counted in Length(), so it does not
    // show up in the bytes copied below.
    EXPECT_EQ(out.Bytes()[out.Length()], 0) << "terminator";
    r.bytes.assign(out.AsBytes());
  }
  EXPECT_TRUE(message.View().empty());
  return r;
}

// Makes the same checks as Dedupe. The count it returns is that of all lines, since sorting drops
// none.
Result Sort(const std::string& input, bool ignoreCase, bool descending) {
  text::ErrMessage message;
  text::HeapBuf out;
  Result r;
  r.ok = tools::LinesSort(Bytes(input), ignoreCase, descending, out, r.count, message.Buf());
  EXPECT_FALSE(out.IsNull());
  if (!out.IsNull()) {
    EXPECT_EQ(out.Bytes()[out.Length()], 0) << "terminator";
    r.bytes.assign(out.AsBytes());
  }
  EXPECT_TRUE(message.View().empty());
  return r;
}

// --- naive oracle --------------------------------------------------------------------------

Lines NaiveSplit(const std::string& text) {
  Lines lines;
  std::string current;
  // True while bytes have been read since the last line feed. It separates "a\n", which is one
  // line, from "a\nb", which is two.
  bool open = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // Just one CR belongs to the line end, so "a\r\r\n" gives "a\r".
      if (!current.empty() && current.back() == '\r') current.pop_back();
      lines.push_back(current);
      current.clear();
      open = false;
    } else {
      current += text[i];
      open = true;
    }
  }
  // An open line holds at least one byte, so back() is valid. A lone CR after the last line feed
  // becomes an empty line: "a\n\r" gives "a" and "".
  if (open) {
    if (current.back() == '\r') current.pop_back();
    lines.push_back(current);
  }
  return lines;
}

Lines NaiveDedupe(const Lines& lines) {
  std::set<std::string> seen;
  Lines out;
  // insert reports true just for the first copy of a line, and the output follows input order
  // rather than the order of the set.
  for (const auto& line : lines)
    if (seen.insert(line).second) out.push_back(line);
  return out;
}

int NaiveCompare(const std::string& a, const std::string& b, bool fold) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // Bytes compare as signed values, so 0x80 to 0xFF sort before all ASCII: 0xE4 is -28 and '1'
    // is 49. Comparing them as unsigned would put such lines last.
    signed char x = static_cast<signed char>(a[i]);
    signed char y = static_cast<signed char>(b[i]);
    // Folding goes to lower case, which matters for the characters between Z and a: '[' is 91 and
    // sorts before "A", which becomes 97. Folding to upper case would reverse that.
    if (fold && x >= 'A' && x <= 'Z') x = static_cast<signed char>(x + 32);
    if (fold && y >= 'A' && y <= 'Z') y = static_cast<signed char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one line is a prefix of the other, the shorter one comes first, as "apple" before
  // "apples".
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

Lines NaiveSort(Lines lines, bool fold, bool descending) {
  // Descending order swaps the comparison instead of reversing the sorted list, so equal lines
  // keep their input order in both directions. With case ignored, b, a, B, A becomes b, B, a, A.
  // Both comparisons are strict, as std::stable_sort requires.
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
    int c = NaiveCompare(a, b, fold);
    return descending ? c > 0 : c < 0;
  });
  return lines;
}

// Random text whose lines share prefixes longer than the cached key, repeat often, and hold
// CR, upper and lower case and bytes from 0x80 up.
std::string RandomText(std::mt19937& rng, int lineCount) {
  // The alphabet has no line feed, so a generated line cannot split in two. It does have CR, which
  // is content inside a line but part of the line end when it comes last.
  static const std::string kAlphabet = std::string("aAbBzZ09 \r\t", 11) + "\x80\xE4\xB8\xAD\xFF";
  static const char* kStems[] = {"", "prefix_", "PREFIX_LONGER_", "\xE4\xB8\xAD\xE6\x96\x87", "apple"};
  std::vector<std::string> made;
  std::string text;
  for (int i = 0; i < lineCount; ++i) {
    std::string line;
    // From the second line on, about one line in three repeats an earlier one byte for byte, which
    // gives dedupe something to remove and sort some ties to keep in order.
    if (!made.empty() && rng() % 3 == 0) {
      line = made[rng() % made.size()];
    } else {
      line = kStems[rng() % 5];
      int length = static_cast<int>(rng() % 14);
      for (int k = 0; k < length; ++k) line += kAlphabet[rng() % kAlphabet.size()];
      made.push_back(line);
    }
    text += line;
    text += (rng() % 4 == 0) ? "\r\n" : "\n";
  }
  // Every line has been given an ending, so pop_back has a byte to remove. If it takes the LF of a
  // CR LF, the text ends in a CR, which the splitting rules also drop.
  switch (rng() % 4) {
    case 0: text.pop_back(); break;                       // no final line feed
    case 1: text += "\r"; break;                          // a lone CR after the last LF
    case 2: text += "tail\r"; break;                      // a CR at the very end
    default: break;
  }
  return text;
}

// --- tables ----------------------------------------------------------------------------------

TEST(LinesSplit, LineEndRules) {
  struct Row {
    std::string input;
    Lines lines;
  };
  const Row rows[] = {
      {"", {}},
      {"x", {"x"}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\r", {"a"}},
      {"a\r\r", {"a\r"}},
      {"a\n\r", {"a", ""}},
      {"\r", {""}},
      {"a\rb\n", {"a\rb"}},
      {"a\r\r\n", {"a\r"}},
      {"\r\n\r\n", {"", ""}},
      {"\n\nx", {"", "", "x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Show(row.input));
    text::ErrMessage message;
    tools::LineList list;
    // ASSERT stops the test here, because after a failed split the spans read below would mean
    // nothing.
    ASSERT_TRUE(tools::SplitLines(Bytes(row.input), list, message.Buf()));
    Lines got;
    // A span is an offset and a length into the input, not a copy, and its length leaves out the
    // line end.
    for (int32_t i = 0; i < list.count; ++i)
      got.push_back(row.input.substr(static_cast<size_t>(list.spans[i].start),
                                     static_cast<size_t>(list.spans[i].length)));
    EXPECT_EQ(got, row.lines);
  }
}

TEST(LinesDedupe, KeepsFirstOccurrences) {
  struct Row {
    std::string input;
    Lines lines;
  };
  const Row rows[] = {
      {"", {}},
      {"b\na\nb\nA\na", {"b", "a", "A"}},
      {"a\r\na\n", {"a"}},                  // CR LF and LF end the same line
      {"\n\n", {""}},                       // two empty lines are equal
      {"\n", {""}},
      {"x\ny", {"x", "y"}},
      {"ab\nabc\nab\n", {"ab", "abc"}},      // same prefix, different length
      {"a\rb\na\nb\n", {"a\rb", "a", "b"}},  // an inner CR is content
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Show(row.input));
    Result r = Dedupe(row.input);
    EXPECT_TRUE(r.ok);
    // Both sides pass through Show so that a failure prints CR, LF and high bytes in readable
    // form.
    EXPECT_EQ(Show(r.bytes), Show(Joined(row.lines)));
    EXPECT_EQ(r.count, static_cast<int32_t>(row.lines.size()));
  }
}

TEST(LinesSort, OrderTable) {
  struct Row {
    std::string input;
    bool ignoreCase;
    bool descending;
    Lines lines;
  };
  // Ties show up in the rows that ignore case: a comes before A because it is first in the input.
  // In the nine-byte rows the first eight bytes are equal, so the ninth decides: Z is 90 and
  // precedes a at 97, but folded it becomes z and follows it.
  const Row rows[] = {
      {"b\na\nB\nA", false, false, {"A", "B", "a", "b"}},
      {"b\na\nB\nA", true, false, {"a", "A", "b", "B"}},
      {"b\na\nB\nA", true, true, {"b", "B", "a", "A"}},
      {"b\na\nB\nA", false, true, {"b", "a", "B", "A"}},
      {"a\n\xE4\xB8\xAD\n1\n", false, false, {"\xE4\xB8\xAD", "1", "a"}},
      {"apples\napple\n\n", false, false, {"", "apple", "apples"}},
      {"apples\napple\n\n", false, true, {"apples", "apple", ""}},
      {"", false, false, {}},
      {"\n", true, true, {""}},
      // Around the eight cached bytes: a byte 0x80 after a prefix, and folding past byte 8.
      {"ab\nab\x80\nab\x01\n", false, false, {"ab", "ab\x80", "ab\x01"}},
      {"abcdefghZ\nabcdefgha\nABCDEFGHA\n", true, false, {"abcdefgha", "ABCDEFGHA", "abcdefghZ"}},
      {"abcdefghZ\nabcdefgha\n", false, false, {"abcdefghZ", "abcdefgha"}},
      {"abcdefgh\x80x\nabcdefgh\nabcdefgh\x7F\n", false, false,
       {"abcdefgh", "abcdefgh\x80x", "abcdefgh\x7F"}},
      {"[\nA\na\n_\n", true, false, {"[", "_", "A", "a"}},  // '[' and '_' lie between Z and a
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Show(row.input) + (row.ignoreCase ? " ignore-case" : "") +
                 (row.descending ? " desc" : ""));
    Result r = Sort(row.input, row.ignoreCase, row.descending);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Show(r.bytes), Show(Joined(row.lines)));
    EXPECT_EQ(r.count, static_cast<int32_t>(row.lines.size()));
  }
}

// An empty span may carry a null pointer, and both engines must accept that and still return a
// terminated buffer.
TEST(LinesEngines, NullInputOfLengthZero) {
  std::span<const uint8_t> none(static_cast<const uint8_t*>(nullptr), 0);
  text::ErrMessage message;
  text::HeapBuf out;
  // Starting at 7 proves that the engine writes the zero itself.
  int32_t count = 7;
  ASSERT_TRUE(tools::LinesDedupe(none, out, count, message.Buf()));
  EXPECT_EQ(out.Length(), 0);
  ASSERT_FALSE(out.IsNull());
  EXPECT_EQ(out.Bytes()[0], 0);
  EXPECT_EQ(count, 0);
  // Set again, since the dedupe call has left 0 here, and the same buffer is handed over a second
  // time.
  count = 7;
  ASSERT_TRUE(tools::LinesSort(none, true, true, out, count, message.Buf()));
  EXPECT_EQ(out.Length(), 0);
  EXPECT_EQ(count, 0);
}

// The streamed output around the size of the reused output buffer: a result that fills it
// exactly, one a byte over, and lines longer than the whole buffer; with the count asked first
// (a second pass for dedupe) and without.
TEST(LinesStream, PiecesAroundTheBufferSize) {
  const size_t piece = tools::kLinesOutputPiece;
  const std::string fill(piece - 2, 'f');     // with its CR LF exactly one buffer
  const std::string over(piece - 1, 'o');     // one byte more than the buffer
  const std::string longer(piece * 2 + 5, 'l');
  const std::string half(piece / 2 - 2, 'h');  // two of them fill the buffer
  // In the fourth row the two different half lines come to one byte more than the buffer, so the
  // second no longer fits behind the first. The last row puts cut UTF-8 sequences at both ends of
  // an oversized line and ends without a line feed.
  const std::string rows[] = {
      fill + "\nx\n" + fill + "\n",
      over + "\n" + over + "\nx",
      "a\n" + longer + "\nb\n" + longer + "\n\xE4\xB8\xAD\n",
      half + "\n" + half + "1\n" + half + "\n" + fill + "\n",
      std::string("\xE4\xB8") + longer + "\xE4\r\n" + "z\r",
  };
  // Collects what an engine streams. The callbacks are static functions, so they reach their
  // object through the context pointer.
  struct Sink {
    std::string bytes;
    bool oversized = false;  // a piece above the buffer's size that is more than one line
    int starts = 0;
    int32_t startCount = -1;
    bool pieceBeforeStart = false;
    static void Start(void* c, int32_t count) {
      auto* self = static_cast<Sink*>(c);
      ++self->starts;
      self->startCount = count;
    }
    static void Piece(void* c, const uint8_t* bytes, size_t count) {
      auto* self = static_cast<Sink*>(c);
      // Without a start callback this flag is set by the first piece, so it has meaning just in
      // the modes that ask for the count first.
      if (self->starts == 0) self->pieceBeforeStart = true;
      self->bytes.append(reinterpret_cast<const char*>(bytes), count);
      // A piece may exceed the buffer's size when it is the body of one long line, which holds no
      // line feed. A line feed inside such a piece would mean that more than that body was handed
      // over at once.
      if (count > tools::kLinesOutputPiece && std::memchr(bytes, '\n', count)) self->oversized = true;
    }
  };
  for (const std::string& input : rows) {
    SCOPED_TRACE("input of " + std::to_string(input.size()) + " bytes");
    Lines lines = NaiveSplit(input);
    // Bit 0 selects sort and bit 1 asks for the count first, so the four values run both engines
    // in both ways.
    for (int mode = 0; mode < 4; ++mode) {
      const bool sort = mode & 1;
      const bool countFirst = mode & 2;
      SCOPED_TRACE(std::string(sort ? "sort" : "dedupe") + (countFirst ? ", count first" : ""));
      const Lines expected = sort ? NaiveSort(lines, false, false) : NaiveDedupe(lines);
      Sink sink;
      tools::LinesOutput output;
      output.piece = &Sink::Piece;
      output.context = &sink;
      if (countFirst) output.start = &Sink::Start;
      text::ErrMessage message;
      int32_t count = -1;
      ASSERT_TRUE(sort ? tools::LinesSortTo(Bytes(input), false, false, output, count, message.Buf())
                       : tools::LinesDedupeTo(Bytes(input), output, count, message.Buf()));
      EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
      EXPECT_TRUE(sink.bytes == Joined(expected)) << "streamed output differs";
      // The start callback has to come exactly once, ahead of the first piece and with the final
      // count.
      EXPECT_EQ(sink.starts, countFirst ? 1 : 0);
      if (countFirst) {
        EXPECT_EQ(sink.startCount, count);
        EXPECT_FALSE(sink.pieceBeforeStart);
      }
      EXPECT_FALSE(sink.oversized);
      // The whole-result form agrees, also when cut at the buffer's size.
      Result whole = sort ? Sort(input, false, false) : Dedupe(input);
      EXPECT_TRUE(whole.bytes == sink.bytes);
      text::HeapBuf cut;
      int32_t cutCount = -1;
      ASSERT_TRUE(sort ? tools::LinesSort(Bytes(input), false, false, cut, cutCount, message.Buf(),
                                          static_cast<int64_t>(piece))
                       : tools::LinesDedupe(Bytes(input), cut, cutCount, message.Buf(),
                                            static_cast<int64_t>(piece)));
      // A limit shortens the output but not the count, which still covers the whole result.
      EXPECT_EQ(cutCount, count);
      size_t shown = 0;
      std::string head;
      for (const std::string& line : expected) {
        // Lines are kept whole: the one that reaches the limit is still added and the next is not.
        // In the first input, fill with its CR LF is exactly one buffer, so the cut result ends
        // there and x is left out.
        if (shown >= piece) break;
        head += line + "\r\n";
        shown = head.size();
      }
      EXPECT_TRUE(std::string(cut.AsBytes()) == head) << "cut output of " << cut.Length() << " bytes";
    }
  }
}

// Small texts take the single-threaded paths; the large ones (over a megabyte) the split,
// parallel-sorted and merged ones.
TEST(LinesOracle, RandomTextsAgreeWithNaiveVersion) {
  struct Size {
    int texts;
    int lines;
  };
  for (Size size : {Size{300, 40}, Size{3, 120000}}) {
    for (int seed = 1; seed <= size.texts; ++seed) {
      // The generator depends just on the seed and the line count, both of which are in the trace,
      // so a failing text can be made again.
      std::mt19937 rng(static_cast<uint32_t>(seed * 7919 + size.lines));
      std::string input = RandomText(rng, size.lines);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", lines " + std::to_string(size.lines));
      Lines lines = NaiveSplit(input);
      Lines unique = NaiveDedupe(lines);
      Result d = Dedupe(input);
      ASSERT_TRUE(d.ok);
      // The count is compared before the bytes, so a lost or extra line is reported as a number.
      ASSERT_EQ(d.count, static_cast<int32_t>(unique.size()));
      ASSERT_TRUE(d.bytes == Joined(unique)) << "dedupe differs";
      // Bit 0 ignores case and bit 1 sorts downwards. NaiveSort takes its lines by value, so each
      // mode starts from the input order again.
      for (int mode = 0; mode < 4; ++mode) {
        bool fold = mode & 1;
        bool descending = mode & 2;
        Result s = Sort(input, fold, descending);
        ASSERT_TRUE(s.ok);
        ASSERT_EQ(s.count, static_cast<int32_t>(lines.size()));
        ASSERT_TRUE(s.bytes == Joined(NaiveSort(lines, fold, descending)))
            << "sort differs, ignore-case " << fold << ", desc " << descending;
      }
    }
  }
}

}  // namespace

namespace {

// Texts over a megabyte take the bucketed sort. Their lines crowd into few first bytes (buckets
// above the lines one worker sorts alone, split again by later bytes), share long prefixes (split
// many times over, or too large for a worker's block), have lengths around the eight-byte keys,
// repeat with their case changed (whole buckets of equal lines), and some are longer than an
// output piece. The result must be what std::stable_sort gives, whole, streamed and cut at a
// limit. Shapes: 0 a mix, 1 mostly one line in several cases, 2 mostly one long prefix.
std::string CrowdedText(std::mt19937& rng, int lineCount, int shape) {
  // The order of these bytes matters: the first four are letters, and callers pass 4 to draw from
  // those alone or the full size to bring in blanks, CR and high bytes.
  static const std::string kBytes = std::string("aAbB \r\t\x80\xFF\x7F\x01", 11);
  static const std::string kLongPrefix =
      "/usr/share/doc/quite/long/common/prefix/that/goes/on/and/on/for/a/while/";
  std::vector<std::string> made;
  std::string text;
  // Adds between 0 and most bytes, both ends included, picked from the first alphabet entries of
  // kBytes.
  auto tail = [&](std::string& line, int most, size_t alphabet) {
    const int length = static_cast<int>(rng() % static_cast<uint32_t>(most + 1));
    for (int k = 0; k < length; ++k) line += kBytes[rng() % alphabet];
  };
  for (int i = 0; i < lineCount; ++i) {
    std::string line;
    // A draw from 0 to 15 picks the kind of line. In shapes 1 and 2 the first thirteen values go
    // to the dominant line, and the branches below share the other three.
    const uint32_t kind = rng() % 16;
    if (shape == 1 && kind < 13) {
      line = "Same line";
      if (rng() % 8 == 0) line = (rng() % 2) ? "same line" : "SAME LINE";
    } else if (shape == 2 && kind < 13) {
      // Dropping the last byte now and then makes some lines differ right at the end of the
      // prefix, where otherwise just the short tail would tell them apart.
      line = kLongPrefix.substr(0, kLongPrefix.size() - rng() % 2);
      tail(line, 3, kBytes.size());
    } else if (!made.empty() && kind < 3) {
      // Reached in shape 0 alone. Raising about a quarter of the lower-case letters gives a line
      // that equals its source when case is ignored and usually differs otherwise, so the order of
      // ties becomes visible.
      line = made[rng() % made.size()];
      for (char& c : line)
        if (rng() % 4 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    } else if (kind < 12) {
      line = (rng() % 8) ? "pr" : "Pr";
      tail(line, 19, 4);
    } else if (kind < 14) {
      line = kLongPrefix.substr(0, kLongPrefix.size() - rng() % 3);
      // At most three bytes follow the long prefix, so many of these lines come out equal or
      // differ very late.
      tail(line, 3, kBytes.size());
    } else if (kind < 15 || shape != 2 || rng() % 400 != 0) {
      tail(line, 25, kBytes.size());
    } else {
      // Lengths run from 500 bytes below the output piece to 499 above it. This needs shape 2, a
      // draw of 15 and then one chance in 400, so 160000 lines hold about 25 of them.
      line.assign(tools::kLinesOutputPiece + rng() % 1000 - 500, 'x');
      line += kBytes[rng() % 4];
    }
    // Copies with changed case are left out, so later copies start from freshly made lines.
    if (kind >= 3) made.push_back(line);
    text += line;
    text += (rng() % 3 == 0) ? "\r\n" : "\n";
  }
  if (rng() % 2) text.pop_back();
  return text;
}

TEST(LinesSortBuckets, AgreesWithStableSort) {
  struct Sink {
    std::string bytes;
    bool oversized = false;
    static void Piece(void* c, const uint8_t* bytes, size_t count) {
      auto* self = static_cast<Sink*>(c);
      self->bytes.append(reinterpret_cast<const char*>(bytes), count);
      if (count > tools::kLinesOutputPiece && std::memchr(bytes, '\n', count)) self->oversized = true;
    }
  };
  for (int shape = 0; shape < 3; ++shape) {
    std::mt19937 rng(static_cast<uint32_t>(shape * 104729 + 1));
    const std::string input = CrowdedText(rng, 160000, shape);
    // Guards the purpose of the test: a smaller text would not take the bucketed sort, and the
    // comparisons would pass without running it.
    ASSERT_GT(input.size(), size_t{1} << 20);
    const Lines lines = NaiveSplit(input);
    for (int mode = 0; mode < 4; ++mode) {
      const bool fold = mode & 1;
      const bool descending = mode & 2;
      SCOPED_TRACE("shape " + std::to_string(shape) + ", ignore-case " + std::to_string(fold) +
                   ", desc " + std::to_string(descending));
      const std::string expected = Joined(NaiveSort(lines, fold, descending));
      Result whole = Sort(input, fold, descending);
      ASSERT_TRUE(whole.ok);
      ASSERT_EQ(whole.count, static_cast<int32_t>(lines.size()));
      ASSERT_TRUE(whole.bytes == expected) << "sort differs";

      Sink sink;
      tools::LinesOutput output;
      output.piece = &Sink::Piece;
      output.context = &sink;
      text::ErrMessage message;
      int32_t count = -1;
      ASSERT_TRUE(tools::LinesSortTo(Bytes(input), fold, descending, output, count, message.Buf()));
      EXPECT_TRUE(sink.bytes == expected) << "streamed sort differs";
      EXPECT_FALSE(sink.oversized);

      // Cut where the first line reaching the limit ends.
      const int64_t limit = static_cast<int64_t>(rng() % input.size());
      text::HeapBuf cut;
      ASSERT_TRUE(tools::LinesSort(Bytes(input), fold, descending, cut, count, message.Buf(), limit));
      EXPECT_EQ(count, static_cast<int32_t>(lines.size()));
      // Searching from limit - 1 finds the end of the line that holds the last byte within the
      // limit. For "a\r\nbb\r\n" a limit of 3 gives 3 bytes and a limit of 4 gives 7. The search
      // finds a line feed because the joined lines are at least as long as the input and the limit
      // is below the input's size.
      const size_t lf = expected.find('\n', static_cast<size_t>(limit > 0 ? limit - 1 : 0));
      // A limit of zero shows nothing, not even the first line, so it does not use the search
      // result.
      const size_t shown = limit == 0 ? 0 : lf + 1;
      EXPECT_TRUE(std::string(cut.AsBytes()) == expected.substr(0, shown))
          << "cut at " << limit << ": " << cut.Length() << " bytes, expected " << shown;
    }
  }
}

}  // namespace
