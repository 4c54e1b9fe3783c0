// DEFLATE decoding for FlateDecode streams: zlib-wrapped (RFC 1950) or raw (RFC 1951) data.
// The decoder is the document core's own; zlib is used elsewhere only to compress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorExtract {

// How compressed blocks are decoded. `fast` takes whole literals and matches per bit-buffer refill
// where input and room allow, codes found through look-up tables; `reference` takes one symbol at
// a time with every check at each step, each code found by walking the canonical code bit by bit. Both give the same bytes, codes and outcomes for every input: the reference is what tests,
// fuzzers and benchmarks hold the fast loop to.
enum class InflateLoop { fast, reference };

class CorInflate {
public:
    // Inflated bytes of input. Data that does not inflate comes back unchanged (streams labelled
    // FlateDecode that are not compressed still pass on their bytes); empty input gives empty
    // output. Output that would exceed max_output is not produced: the result is then empty.
    static std::vector<uint8_t> decompress(const std::vector<uint8_t>& input);
    static std::vector<uint8_t> decompress(const std::vector<uint8_t>& input, size_t max_output);

    // How a decompress call ended, for callers that must not take passed-on bytes for data.
    struct Outcome {
        bool inflated = false;   // the result is inflated data (not the input passed on)
        bool too_large = false;  // the output would have exceeded max_output
    };
    static std::vector<uint8_t> decompress(const std::vector<uint8_t>& input, size_t max_output, Outcome& outcome);

    // decompress with a chosen decoding loop (see InflateLoop); the other overloads use the fast one.
    static std::vector<uint8_t> decompress(const std::vector<uint8_t>& input, size_t max_output, Outcome& outcome,
                                           InflateLoop loop);
};

// Inflates input from offset on into a buffer guessed at four times the input size, doubling it
// while the output does not fit, up to max_output bytes. Empty on any failure, and also for a
// stream that inflates to nothing; *too_large (when given) tells that the output did not fit in
// max_output. With keep_partial, data that stop at a data error after some output give that output.
std::vector<uint8_t> inflate_with_retry(const std::vector<uint8_t>& input, size_t offset, size_t max_output,
                                        bool* too_large = nullptr, bool keep_partial = false,
                                        InflateLoop loop = InflateLoop::fast);

// Streams of at least four stretches of this many bytes are decoded with help: kept threads that
// are free decode later stretches ahead, which the calling thread takes where its own decoding
// reaches them; the bytes are the same. 0 turns the help off. With in_turn the calling thread
// first decodes every stretch ahead itself, then the stream, taking them as it would take a
// helper's: the same work in a fixed order, on one core too. For tests, fuzzing and benchmarks;
// the default is 128 KiB, with helpers.
void set_inflate_ahead_stretch_bytes(size_t bytes, bool in_turn = false);

// How many stretches decoded ahead were taken so far in the process. For tests.
size_t inflate_ahead_stretches_taken();

// Canonical Huffman table: table[0..15] receive the count of codes of each length (table[0] the
// symbols without a code), table[16..16+n) the coded symbols sorted by length, then by value.
// Returns 0 when a length exceeds 15, else 1. Over-subscribed and incomplete sets are accepted.
int build_huffman_table(uint16_t* table, const uint8_t* lengths, int n);

// Return codes of mz_uncompress.
constexpr int kInflateOk = 0;
constexpr int kInflateDataError = -3;
constexpr int kInflateBufError = -5;
constexpr int kInflateParamError = -10000;

// One-call decoder of a complete DEFLATE stream (zlib header optional) into dest. *dest_len is
// the capacity on entry and the count of bytes written on success; on failure it is left as it
// was. The Adler-32 trailer and anything after the final block are not read. Bytes of dest past
// the output may be written over as well (matches are copied by words), never past the capacity.
extern "C" int mz_uncompress(unsigned char* dest, uint64_t* dest_len, const unsigned char* source,
                             uint64_t source_len);

}  // namespace CorExtract
