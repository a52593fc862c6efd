#pragma once
// The printer of the command line's format and minify: it writes a document the scanner has
// already accepted straight to its destination, in order, without holding the whole output.
// Large documents are printed in pieces side by side, each cut at a comma, colon or bracket
// outside strings, whose indentation level and preceding token are worked out beforehand.
// The bytes are the same as JsonTransform's.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/json_fast.h"

namespace tools::json_print {

// Minify kernels on x86-64: blanks squeezed out eight bytes at a time (SSSE3) or a 64-byte block
// at a time (AVX-512 VBMI2 compress). The printer runs the best one the machine has; tests run each.
enum class MinifyKernel { kBest, kSsse3, kCompress };
bool MinifySupported(MinifyKernel kernel);
// Process-wide, for tests; kBest is the default.
void UseMinifyKernel(MinifyKernel kernel);

// Receives the output in order.
using Sink = void (*)(void* context, const uint8_t* bytes, size_t count);

// mode kJsonFormat (with indent) or kJsonMinify; the input must be valid (JsonTransform accepted
// it). False only when memory is refused, and then before anything was written.
bool Print(std::span<const uint8_t> document, int mode, int indent, Sink sink, void* context);

// The same with pieces of about pieceBytes over at most `threads` threads; tests cut small
// documents into tiny pieces to put piece edges everywhere.
bool PrintInPieces(std::span<const uint8_t> document, int mode, int indent, size_t pieceBytes, int threads,
                   Sink sink, void* context);

// The same for a document read as it is printed (json_fast::ValidateStream accepted it when read
// the first time), one window at a time in a reused block, so that memory does not grow with the
// document (only with its longest token). False when memory is refused: before anything was
// written, unless a window had to grow for a long token. sizeHint picks the threads as Print does.
using json_fast::ReadAt;
bool PrintStream(ReadAt read, void* readContext, int mode, int indent, uint64_t sizeHint, Sink sink, void* context);
// Windows of sliceBytes (a positive multiple of 64) per thread; tests make them tiny.
bool PrintStream(ReadAt read, void* readContext, int mode, int indent, size_t sliceBytes, int threads, Sink sink,
                 void* context);

}  // namespace tools::json_print
