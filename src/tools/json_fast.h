#pragma once
// Vector validate pass for JSON (x86-64 with AVX2, or AVX-512 where the machine has it). It answers true only for a document the
// byte-by-byte scanner accepts; false means "let the scanner decide", which then finds and places
// the fault. Large inputs are cut into pieces checked side by side and joined in order.
#include <cstddef>
#include <cstdint>

namespace tools::json_fast {

// False when this machine (or build) has no vector pass.
bool Available();

// Stage-one kernels: the bytes classified 32 or 64 at a time. Validate runs Best(); tests run
// each Supported() one.
enum class Kernel { kAvx2, kAvx512 };
bool Supported(Kernel kernel);
Kernel Best();

// Picks the piece size and the number of threads from the length and the machine.
bool Validate(const uint8_t* text, int32_t length);

// The same with pieces of pieceBytes (a positive multiple of 64) over at most `threads` threads.
// Tests cut small documents into tiny pieces to put piece edges everywhere.
bool ValidateInPieces(const uint8_t* text, int32_t length, int32_t pieceBytes, int threads);
bool ValidateInPieces(const uint8_t* text, int32_t length, int32_t pieceBytes, int threads, Kernel kernel);

// Reads count bytes of a document from offset into `into` and answers how many arrived: fewer only
// at the document's end. Called from several threads at once.
using ReadAt = size_t (*)(void* context, uint8_t* into, size_t count, uint64_t offset);

// The same pass over a document that is read as it is checked, one window at a time in a block
// reused from window to window (memory does not grow with the document). False also when the
// document is not known to be valid: let the scanner decide over the whole of it. sizeHint picks
// the threads as Validate does.
bool ValidateStream(ReadAt read, void* context, uint64_t sizeHint);
// Windows of a few pieces of pieceBytes (a positive multiple of 64) per thread; tests make the pieces
// tiny to put edges everywhere.
bool ValidateStream(ReadAt read, void* context, int32_t pieceBytes, int threads, Kernel kernel);

}  // namespace tools::json_fast
