#include "document/filters/lzw_decoder.h"

#include <memory>

namespace CorExtract {

namespace {

constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFreeCode = 258;
constexpr uint32_t kTableSize = 4096;

// Each entry is its prefix entry plus one byte, so strings are stored in constant space and
// written out backwards from their known length.
struct LzwTable {
    uint16_t prefix[kTableSize];
    uint16_t length[kTableSize];  // 0: empty entry
    uint8_t last[kTableSize];
    uint8_t first[kTableSize];

    LzwTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            prefix[i] = 0;
            length[i] = 1;
            last[i] = first[i] = static_cast<uint8_t>(i);
        }
        clear();
    }
    void clear() {
        for (uint32_t i = 256; i < kTableSize; ++i) length[i] = 0;
    }
    void append_string(uint32_t code, std::vector<uint8_t>& out) const {
        const size_t n = length[code];
        out.resize(out.size() + n);
        uint8_t* p = out.data() + out.size();
        for (size_t i = 0; i < n; ++i) {
            *--p = last[code];
            code = prefix[code];
        }
    }
};

}  // namespace

std::vector<uint8_t> decode_lzw(const std::vector<uint8_t>& data, int early_change, size_t max_output) {
    const uint32_t early = early_change == 0 ? 0 : 1;
    std::vector<uint8_t> out;
    auto table = std::make_unique<LzwTable>();
    uint32_t next = kFirstFreeCode;
    uint32_t width = 9;
    bool has_previous = false;
    uint32_t previous = 0;

    uint32_t bit_buffer = 0;
    uint32_t bit_count = 0;
    size_t pos = 0;
    for (;;) {
        while (bit_count < width && pos < data.size()) {
            bit_buffer = (bit_buffer << 8) | data[pos++];
            bit_count += 8;
        }
        if (bit_count < width) break;  // a partial last code is dropped
        const uint32_t code = (bit_buffer >> (bit_count - width)) & ((1u << width) - 1);
        bit_count -= width;

        if (code == kClearCode) {
            table->clear();
            next = kFirstFreeCode;
            width = 9;
            has_previous = false;
            continue;
        }
        if (code == kEndCode) break;

        // The string this code stands for: a table entry, or (the one case where the encoder
        // used the entry it is defining) the previous string plus its own first byte.
        const size_t start = out.size();
        if (code < next && table->length[code] != 0) {
            if (out.size() + table->length[code] > max_output) return {};
            table->append_string(code, out);
        } else if (code == next && has_previous) {
            if (out.size() + table->length[previous] + 1 > max_output) return {};
            table->append_string(previous, out);
            out.push_back(table->first[previous]);
        } else {
            return {};
        }

        if (has_previous && next < kTableSize) {
            table->prefix[next] = static_cast<uint16_t>(previous);
            table->length[next] = static_cast<uint16_t>(table->length[previous] + 1);
            table->first[next] = table->first[previous];
            table->last[next] = out[start];
            ++next;
            if (next == (1u << width) - early && width <= 11) ++width;
        }
        previous = code;
        has_previous = true;
    }
    return out;
}

}  // namespace CorExtract
