#pragma once
// The printer of the command line's format and minify: it writes a document the scanner has
// already accepted straight to its destination, in order, without holding the whole output.
// Large documents are printed in pieces side by side, each cut at a comma, colon or bracket
// outside strings, whose indentation level and preceding token are worked out beforehand.
// The bytes are the same as JsonTransform's.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tools::json_print {

// Receives the output in order.
using Sink = void (*)(void* context, const uint8_t* bytes, size_t count);

// mode kJsonFormat (with indent) or kJsonMinify; the input must be valid (JsonTransform accepted
// it). False only when memory is refused, and then before anything was written.
bool Print(std::span<const uint8_t> document, int mode, int indent, Sink sink, void* context);

// The same with pieces of about pieceBytes over at most `threads` threads; tests cut small
// documents into tiny pieces to put piece edges everywhere.
bool PrintInPieces(std::span<const uint8_t> document, int mode, int indent, size_t pieceBytes, int threads,
                   Sink sink, void* context);

}  // namespace tools::json_print
