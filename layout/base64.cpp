#include "layout/base64.h"

#include <algorithm>

#include "document/kept_workers.h"

namespace CorExtract {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A picture's text runs to megabytes: from this size the text is written in pieces on the kept
// threads that are free.
constexpr size_t kParallelBytes = size_t{1} << 20;
constexpr size_t kPieceBytes = size_t{3} << 16;  // a whole number of 3-byte groups

// `size` bytes, a multiple of 3, as size / 3 * 4 characters at p.
void encode_groups(const uint8_t* data, size_t size, char* p) {
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        p[0] = kAlphabet[(v >> 18) & 63];
        p[1] = kAlphabet[(v >> 12) & 63];
        p[2] = kAlphabet[(v >> 6) & 63];
        p[3] = kAlphabet[v & 63];
        p += 4;
    }
}

}  // namespace

void append_base64(std::string& out, const uint8_t* data, size_t size) {
    const size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 4);
    char* p = out.data() + start;
    const size_t whole = size / 3 * 3;
    if (whole >= kParallelBytes) {
        for_each_piece_on_kept_workers((whole + kPieceBytes - 1) / kPieceBytes, [&](size_t k) {
            const size_t from = k * kPieceBytes;
            encode_groups(data + from, std::min(kPieceBytes, whole - from), p + from / 3 * 4);
        });
    } else {
        encode_groups(data, whole, p);
    }
    p += whole / 3 * 4;
    const size_t rest = size - whole;
    if (rest == 0) return;
    uint32_t v = uint32_t{data[whole]} << 16;
    if (rest == 2) v |= uint32_t{data[whole + 1]} << 8;
    p[0] = kAlphabet[(v >> 18) & 63];
    p[1] = kAlphabet[(v >> 12) & 63];
    p[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    p[3] = '=';
}

}  // namespace CorExtract
