// zlib streams at zlib's fastest level, the level page images are written with, made on several
// threads when the input is large. The bytes are the ones zlib's compress2 writes at Z_BEST_SPEED
// with its defaults (a 32 KiB window, memory level 8): the same parse of the input into literals
// and matches, the same blocks of 16,383 symbols, the same choice of stored, fixed or dynamic codes
// for each block and the same codes. A page holding one large image spent half its time in that
// one call while the other cores had nothing left to do.
//
// How the work is shared: the input is cut into stretches, and each thread that is free parses
// one, starting some way before it with empty hash chains. zlib's choice at a position depends
// only on the bytes and on which positions of the window before it are in the hash chains, and
// which are depends only on the parse there. So where a stretch's parse has made exactly the
// choices of the true parse over a whole window, it goes on exactly as the true parse does, and
// joins it there. Where it has not by the end of the true parse, the calling thread parses on from
// the true state until it does. The blocks are then coded on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorExtract {

// The zlib stream of `data`; empty when zlib could not make it in one call (over INT_MAX bytes)
// or memory runs out. Inputs under 512 KiB or over 64 MiB go to zlib itself. With `head`, the
// stream follows that many zero bytes, and with `tail` the vector has room for that many more
// after it: a file around the stream is then written in place, not copied.
std::vector<uint8_t> zlib_level1(const uint8_t* data, size_t size, size_t head = 0, size_t tail = 0);

// zlib's own compress2 at Z_BEST_SPEED, which zlib_level1 calls for the inputs it does not share
// and which tests and benchmarks hold it to; empty when zlib fails.
std::vector<uint8_t> zlib_compress2_fastest(const uint8_t* data, size_t size, size_t head = 0, size_t tail = 0);

// For tests: inputs of at least `min_bytes` are parsed in stretches of `stretch_bytes`, each
// run's parse starting `lead_in_bytes` before its stretch (zero: as by default); with `in_turn`
// the calling thread parses every stretch itself, each as a run of its own, so that every join
// is made without threads. Zero `min_bytes` restores the defaults.
void set_zlib_level1_sharing(size_t min_bytes, size_t stretch_bytes, size_t lead_in_bytes, bool in_turn);

// For tests: how many runs joined the true parse, and how many did not, so that the calling
// thread parsed on from the true state.
struct ZlibLevel1Joins {
    size_t joined, parsed_again;
};
ZlibLevel1Joins zlib_level1_joins();

}  // namespace CorExtract
