/*
 * Scans from an opening parenthesis to its balanced close and collects the bytes between, with
 * escapes resolved. The overloads that return a vector end in decode_literal_string_into, whose
 * loop alternates between copying a plain stretch found by plain_run_end and handling the one
 * special byte after it. The caller's pos is written once, when the scan ends.
 */
#include "document/literal_string.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CorExtract {

namespace {

// The first index from i on (at most n) that holds a backslash or a parenthesis. Strings can run
// for megabytes, so the bytes are tested sixteen at a time where the processor allows.
size_t plain_run_end(const uint8_t* data, size_t i, size_t n) {
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('(');
    const __m128i close = _mm_set1_epi8(')');
    // Needs i <= n on entry: the subtraction is unsigned and would wrap otherwise.
    while (n - i >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, backslash), _mm_cmpeq_epi8(chunk, open)),
                                          _mm_cmpeq_epi8(chunk, close));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        // Bit k of the mask stands for byte i + k, so a mask of 0x0008 gives i + 3. Zero is ruled
        // out first because __builtin_ctz is undefined for it.
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    while (i < n && data[i] != '\\' && data[i] != '(' && data[i] != ')') ++i;
    return i;
}

}  // namespace

std::vector<uint8_t> decode_literal_string_at(const std::vector<uint8_t>& data, size_t& pos) {
    return decode_literal_string_at(data.data(), data.size(), pos);
}

std::vector<uint8_t> decode_literal_string_at(const uint8_t* data, size_t size, size_t& pos) {
    std::vector<uint8_t> out;
    decode_literal_string_into(data, size, pos, out);
    return out;
}

void decode_literal_string_into(const uint8_t* data, size_t size, size_t& pos, std::vector<uint8_t>& out) {
    out.clear();
    if (pos >= size || data[pos] != '(') return;
    const size_t n = size;
    size_t i = pos + 1;
    int depth = 1;
    while (i < n) {
        // Plain bytes are copied a run at a time.
        const size_t run = plain_run_end(data, i, n);
        if (run > i) {
            out.insert(out.end(), data + i, data + run);
            i = run;
            if (i >= n) break;
        }
        uint8_t c = data[i];
        if (c == '\\') {
            if (i + 1 >= n) {  // a backslash as the last byte stands for itself
                out.push_back('\\');
                ++i;
                break;
            }
            uint8_t e = data[i + 1];
            // Both bytes of the escape are consumed here, so an escaped parenthesis never reaches
            // the depth count.
            i += 2;
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case '(': case ')': case '\\': out.push_back(e); break;
                // A backslash before a line end joins the two lines and adds nothing; CR LF counts
                // as one line end.
                case '\n': break;
                case '\r':
                    if (i < n && data[i] == '\n') ++i;
                    break;
                default:
                    if (e >= '0' && e <= '7') {
                        unsigned v = static_cast<unsigned>(e - '0');
                        // At most two more octal digits are taken: \101 gives 65, and \0053 gives
                        // byte 5 followed by a plain "3".
                        for (int k = 0; k < 2 && i < n && data[i] >= '0' && data[i] <= '7'; ++k, ++i)
                            v = v * 8 + static_cast<unsigned>(data[i] - '0');
                        // Three digits can reach 511, so the high bit is dropped: \501 is 321 and
                        // becomes 65.
                        out.push_back(static_cast<uint8_t>(v & 0xFF));
                    } else {
                        out.push_back(e);
                    }
            }
            continue;
        }
        ++i;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // Returning before the push keeps the outermost ")" out of the result, while nested
            // pairs stay: (a(b)c) gives a(b)c.
            if (--depth == 0) {
                pos = i;
                return;
            }
        }
        out.push_back(c);
    }
    pos = n;
}

}  // namespace CorExtract
