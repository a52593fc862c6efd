#pragma once
// Line tool: removes repeated lines or sorts lines of a UTF-8 text. The engines compare raw bytes
// and answer every kept line followed by CR LF.
#include <cstdint>
#include <span>

#include "frontend/cli_options.h"
#include "frontend/reply.h"
#include "text/err_buf.h"
#include "text/heap_buf.h"
#include "tools/lines_memory.h"

namespace tools {

// One line of the input: byte offset and length, the line end (LF or CR LF) not included.
struct LineSpan {
  int32_t start;
  int32_t length;
};

// The lines of one text, in input order.
struct LineList {
  lines_detail::Array<LineSpan> spans;
  int32_t count = 0;
};

// Lines end at LF; a CR right before the LF, or at the very end of the text, is not part of the
// line. A text ending in LF has no empty last line. Fails only with "内存不足".
bool SplitLines(std::span<const uint8_t> input, LineList& lines, text::ErrBuf err);

// Keeps the first occurrence of every line (bytes compared exactly), in input order. A caller that
// shows only the start of the result passes outputLimit (bytes, 0 or more): the output then holds
// only the first lines, up to the first that reaches the limit; lineCount still counts them all.
bool LinesDedupe(std::span<const uint8_t> input, text::HeapBuf& out, int32_t& lineCount,
                 text::ErrBuf err, int64_t outputLimit = -1);

// Stable sort by bytes compared as signed 8-bit values (so non-ASCII before ASCII), optionally
// with A-Z folded to lower case; descending keeps equal lines in input order too.
bool LinesSort(std::span<const uint8_t> input, bool ignoreCase, bool descending,
               text::HeapBuf& out, int32_t& lineCount, text::ErrBuf err, int64_t outputLimit = -1);

// The streaming form of the engines: the output goes to `piece` in pieces of at most
// kLinesOutputPiece bytes (a longer line comes in one piece of its own, its CR LF in the next),
// staged in one reused buffer instead of a block the size of the whole result. When `start` is
// set it is called once with the line count before the first piece (dedupe then makes a second
// pass over the text). limit works as outputLimit above.
struct LinesOutput {
  void (*start)(void* context, int32_t lineCount) = nullptr;
  void (*piece)(void* context, const uint8_t* bytes, size_t count) = nullptr;
  void* context = nullptr;
  int64_t limit = -1;
};
constexpr size_t kLinesOutputPiece = size_t{1} << 18;

bool LinesDedupeTo(std::span<const uint8_t> input, const LinesOutput& output, int32_t& lineCount,
                   text::ErrBuf err);
bool LinesSortTo(std::span<const uint8_t> input, bool ignoreCase, bool descending,
                 const LinesOutput& output, int32_t& lineCount, text::ErrBuf err);

// The --lines command; answers the exit code.
int RunLinesCommand(const frontend::CliOptions& options);
// The page sub-command `lines`.
int32_t PageLines(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);

}  // namespace tools
