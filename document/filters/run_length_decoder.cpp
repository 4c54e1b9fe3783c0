/*
 * Expands run-length data by reading a length byte, then copying or repeating what follows, until
 * the end marker or the end of the data.
 */
#include "document/filters/run_length_decoder.h"

namespace CorExtract {

std::vector<uint8_t> decode_run_length(const std::vector<uint8_t>& data, size_t max_output) {
    std::vector<uint8_t> out;
    size_t pos = 0;
    const size_t size = data.size();
    while (pos < size) {
        const uint8_t length = data[pos++];
        if (length == 128) break;
        if (length < 128) {
            const size_t n = size_t{length} + 1;
            // Comparing with the bytes left cannot wrap, as pos never exceeds size.
            if (n > size - pos) return {};
            if (out.size() + n > max_output) return {};
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                       data.begin() + static_cast<std::ptrdiff_t>(pos + n));
            pos += n;
        } else {
            if (pos >= size) return {};
            // 255 repeats the next byte twice, 129 repeats it 128 times.
            const size_t n = 257 - size_t{length};
            if (out.size() + n > max_output) return {};
            out.insert(out.end(), n, data[pos++]);
        }
    }
    return out;
}

}  // namespace CorExtract
