// Encoders and bit writers that produce the inputs of the filter and inflate tests. zlib is used
// here only, to compress; the decoders under test are the document core's own.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace filters_test {

inline std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::vector<uint8_t> hex_bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : hex) {
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

// window_bits 15: zlib-wrapped; -15: raw DEFLATE.
inline std::vector<uint8_t> deflate_with(const std::vector<uint8_t>& in, int level, int strategy = Z_DEFAULT_STRATEGY,
                                         int window_bits = 15) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, window_bits, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    std::vector<uint8_t> out(deflateBound(&zs, in.size()) + 16);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& in, int level = 6) { return deflate_with(in, level); }
inline std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& in, int level = 6) {
    return deflate_with(in, level, Z_DEFAULT_STRATEGY, -15);
}

// zlib stream of n zero bytes, compressed in chunks so that no n-byte buffer is needed.
inline std::vector<uint8_t> zlib_zeros(size_t n, int level = 9) {
    z_stream zs{};
    deflateInit(&zs, level);
    std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out;
    std::vector<uint8_t> chunk(1 << 16);
    size_t left = n;
    int flush = Z_NO_FLUSH;
    do {
        const size_t take = std::min(left, zeros.size());
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = zeros.data();
        zs.avail_in = static_cast<uInt>(take);
        do {
            zs.next_out = chunk.data();
            zs.avail_out = static_cast<uInt>(chunk.size());
            deflate(&zs, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// Test data of several shapes: text, random bytes, long zero runs, and a skewed byte distribution
// (Fibonacci-like frequencies) that forces Huffman codes up to 15 bits long.
inline std::vector<uint8_t> sample_data(const std::string& kind, size_t n, uint32_t seed = 7) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    if (kind == "text") {
        static const std::string words[] = {"BT ", "/F1 ", "12 ", "Tf ", "(Hello, world) ", "Tj ", "ET\n", "0.5 ", "re ", "q "};
        std::string s;
        while (s.size() < n) s += words[rng() % 10];
        std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), out.begin());
    } else if (kind == "random") {
        for (auto& b : out) b = static_cast<uint8_t>(rng());
    } else if (kind == "zeros") {
        for (size_t i = 0; i < n; ++i) out[i] = (i % 5000 == 4999) ? static_cast<uint8_t>(rng()) : 0;
    } else if (kind == "skewed") {
        // Symbol k appears with weight fib(25 - k): a Huffman tree as deep as zlib allows.
        std::vector<uint64_t> weights;
        uint64_t a = 1, b = 1;
        for (int k = 0; k < 26; ++k) {
            weights.insert(weights.begin(), a);
            uint64_t c = a + b;
            a = b;
            b = c;
        }
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        for (auto& byte : out) byte = static_cast<uint8_t>(pick(rng) * 7);
    } else {
        throw std::runtime_error("unknown sample kind");
    }
    return out;
}

// LSB-first bit writer for hand-made DEFLATE streams. Huffman codes go in most significant bit
// first, as RFC 1951 packs them.
class DeflateBits {
public:
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) put((value >> i) & 1u);
    }
    void code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) put((code >> i) & 1u);
    }
    // A symbol of the fixed literal/length code.
    void fixed_symbol(int s) {
        if (s < 144) code(0x30 + s, 8);
        else if (s < 256) code(0x190 + (s - 144), 9);
        else if (s < 280) code(s - 256, 7);
        else code(0xC0 + (s - 280), 8);
    }
    void fixed_distance(int d) { code(d, 5); }
    void align() {
        while (count_ != 0) put(0);
    }
    void byte(uint8_t b) {
        align();
        out_.push_back(b);
    }
    std::vector<uint8_t> finish() {
        align();
        return out_;
    }

private:
    void put(uint32_t bit) {
        if (count_ == 0) out_.push_back(0);
        out_.back() |= static_cast<uint8_t>(bit << count_);
        count_ = (count_ + 1) & 7;
    }
    std::vector<uint8_t> out_;
    int count_ = 0;
};

// LZW encoder with clear codes, whose code widths follow the decoder's rule: the width grows
// when the decoder's next free code reaches 2^width - early_change. A clear code is sent at the
// start and whenever the table is full.
inline std::vector<uint8_t> lzw_encode(const std::vector<uint8_t>& in, int early_change, bool end_code = true,
                                       bool clear_when_full = true) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int acc_bits = 0;
    int width = 9;
    uint32_t decoder_next = 258;
    bool decoder_has_previous = false;
    auto emit_raw = [&](uint32_t code) {
        acc = (acc << width) | code;
        acc_bits += width;
        while (acc_bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (acc_bits - 8)));
            acc_bits -= 8;
        }
        acc &= (1u << acc_bits) - 1;
    };
    auto emit = [&](uint32_t code) {
        emit_raw(code);
        if (decoder_has_previous && decoder_next <= 4095) {
            ++decoder_next;
            if (decoder_next == (1u << width) - static_cast<uint32_t>(early_change) && width <= 11) ++width;
        }
        decoder_has_previous = true;
    };
    std::unordered_map<uint32_t, uint32_t> table;
    uint32_t next = 258;
    auto clear = [&]() {
        emit_raw(256);
        width = 9;
        decoder_next = 258;
        decoder_has_previous = false;
        table.clear();
        next = 258;
    };
    clear();
    if (!in.empty()) {
        uint32_t w = in[0];
        for (size_t i = 1; i < in.size(); ++i) {
            const uint32_t key = w << 8 | in[i];
            auto it = table.find(key);
            if (it != table.end()) {
                w = it->second;
                continue;
            }
            emit(w);
            if (next < 4096) {
                table[key] = next++;
            } else if (clear_when_full) {
                clear();
            }
            w = in[i];
        }
        emit(w);
    }
    if (end_code) emit_raw(257);
    if (acc_bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - acc_bits)));
    return out;
}

// PNG row filtering (the encoder side of Predictor 10 to 15), one filter type for every row.
inline std::vector<uint8_t> png_filter(const std::vector<uint8_t>& data, size_t row_size, size_t bpp,
                                       const std::vector<int>& types) {
    std::vector<uint8_t> out;
    const size_t rows = data.size() / row_size;
    std::vector<uint8_t> zero(row_size, 0);
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* row = data.data() + r * row_size;
        const uint8_t* up = r > 0 ? row - row_size : zero.data();
        const int type = types[r % types.size()];
        out.push_back(static_cast<uint8_t>(type));
        for (size_t j = 0; j < row_size; ++j) {
            const int a = j >= bpp ? row[j - bpp] : 0;
            const int b = up[j];
            const int c = j >= bpp ? up[j - bpp] : 0;
            int pred = 0;
            switch (type) {
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) / 2; break;
                case 4: {
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: break;
            }
            out.push_back(static_cast<uint8_t>(row[j] - pred));
        }
    }
    return out;
}

// TIFF horizontal differencing of samples of `bpc` bits (MSB first, rows padded to whole bytes).
inline std::vector<uint8_t> tiff_difference(const std::vector<uint8_t>& data, int colors, int bpc, int columns) {
    const size_t row_size = (static_cast<size_t>(colors) * bpc * columns + 7) / 8;
    std::vector<uint8_t> out = data;
    auto get = [&](const uint8_t* row, size_t s) {
        uint64_t v = 0;
        for (int i = 0; i < bpc; ++i) {
            const size_t bit = s * bpc + i;
            v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        return v;
    };
    auto put = [&](uint8_t* row, size_t s, uint64_t v) {
        for (int i = 0; i < bpc; ++i) {
            const size_t bit = s * bpc + i;
            const uint8_t m = static_cast<uint8_t>(0x80u >> (bit % 8));
            if ((v >> (bpc - 1 - i)) & 1u) row[bit / 8] |= m;
            else row[bit / 8] &= static_cast<uint8_t>(~m);
        }
    };
    const uint64_t mask = bpc >= 64 ? ~uint64_t{0} : (uint64_t{1} << bpc) - 1;
    for (size_t r = 0; r < data.size() / row_size; ++r) {
        const uint8_t* src = data.data() + r * row_size;
        uint8_t* dst = out.data() + r * row_size;
        for (size_t s = static_cast<size_t>(colors); s < static_cast<size_t>(colors) * columns; ++s)
            put(dst, s, (get(src, s) - get(src, s - colors)) & mask);
    }
    return out;
}

}  // namespace filters_test
