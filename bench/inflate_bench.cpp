// Inflate throughput of the document core's own decoder against zlib, in MB/s of inflated output.
//
// Build (from the repository root, no CMake needed):
//   g++ -std=c++20 -O2 -DNDEBUG -I. bench/inflate_bench.cpp document/cor_inflate.cpp document/kept_workers.cpp \
//       document/worker_placement.cpp -lz -lpthread -o /tmp/inflate_bench
// Run:
//   /tmp/inflate_bench                      synthetic data sets only
//   /tmp/inflate_bench a.pdf b.pdf ...      plus every zlib stream found in those files, by kind
//                                           (content, font, image, other)
//
// Measurements per data set: zlib's uncompress() into a buffer of the exact size (it also sums
// the Adler-32 trailer), zlib's raw inflate likewise (no trailer, as our decoder reads it),
// mz_uncompress() likewise, then CorInflate::decompress() as the filter chain calls it (output
// size guessed, buffer allocated and grown while too small) with the reference decoding loop and
// with the fast one, then the fast one with kept threads decoding ahead where a stream is long
// enough (streams of four stretches of 128 KiB). Ratios are against uncompress(), fast also
// against reference, and the last against fast alone.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "document/cor_inflate.h"
#include "document/stream_decoder.h"

using namespace CorExtract;

namespace {

constexpr size_t kHelpStretch = size_t{128} << 10;

struct Stream {
    std::vector<uint8_t> packed;
    size_t size = 0;  // inflated size
};

enum Kind { kContent, kFont, kImage, kOther, kKinds };
const char* const kKindNames[kKinds] = {"content streams", "font programs", "images", "other streams"};

std::vector<uint8_t> compress(const std::vector<uint8_t>& in, int level) {
    uLongf n = compressBound(in.size());
    std::vector<uint8_t> out(n);
    compress2(out.data(), &n, in.data(), in.size(), level);
    out.resize(n);
    return out;
}

// Content-stream-like text: operators, numbers and strings in varying order.
std::vector<uint8_t> text_data(size_t n) {
    std::mt19937 rng(1);
    static const char* ops[] = {"BT\n", "ET\n", "Tf\n", "Tj\n", "TJ\n", "Td\n", "re f\n", "q\n", "Q\n", "cm\n"};
    std::string s;
    char buf[64];
    while (s.size() < n) {
        const int kind = static_cast<int>(rng() % 4);
        if (kind == 0) {
            const auto number = [&](unsigned below) { return static_cast<unsigned>(rng() % below); };
            std::snprintf(buf, sizeof buf, "%u.%02u %u.%02u ", number(600), number(100), number(800), number(100));
            s += buf;
        } else if (kind == 1) {
            s += "(";
            for (int i = 0, len = 3 + static_cast<int>(rng() % 12); i < len; ++i) s += static_cast<char>('a' + rng() % 26);
            s += ") ";
        }
        s += ops[rng() % 10];
    }
    s.resize(n);
    return {s.begin(), s.end()};
}

// Image-like rows: smooth gradients with noise.
std::vector<uint8_t> image_data(size_t n) {
    std::mt19937 rng(2);
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i % 3000) / 12 + rng() % 6);
    return out;
}

bool zlib_inflate_all(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    out.assign(std::max<size_t>(n * 4, 1024), 0);
    zs.next_in = const_cast<Bytef*>(p);
    zs.avail_in = static_cast<uInt>(n);
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (zs.total_out == out.size()) out.resize(out.size() * 2);
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && zs.avail_out > 0) break;
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}

// What a stream holds, guessed from the dictionary text in front of it.
Kind kind_of(const std::string& data, size_t stream_keyword) {
    const size_t obj = data.rfind(" obj", stream_keyword);
    std::string dict = data.substr(obj == std::string::npos ? 0 : obj, stream_keyword - (obj == std::string::npos ? 0 : obj));
    std::erase_if(dict, [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; });
    auto has = [&](const char* key) { return dict.find(key) != std::string::npos; };
    if (has("/Subtype/Image")) return kImage;
    if (has("/Length1") || has("/Subtype/Type1C") || has("/Subtype/CIDFontType0C") || has("/Subtype/OpenType"))
        return kFont;
    if (has("/Type/ObjStm") || has("/Type/XRef") || has("/N1") || has("/N3") || has("/N4") || has("/Type/Metadata") ||
        has("/Type/EmbeddedFile") || has("/FunctionType") || has("/PatternType") || has("/ShadingType"))
        return kOther;
    return kContent;
}

// Every "stream" ... "endstream" body of a PDF that zlib inflates completely.
void streams_of_pdf(const char* path, std::vector<Stream> (&out)[kKinds]) {
    std::ifstream f(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    while ((pos = data.find("stream", pos)) != std::string::npos) {
        size_t start = pos + 6;
        if (start < data.size() && data[start] == '\r') ++start;
        if (start < data.size() && data[start] == '\n') ++start;
        const size_t end = data.find("endstream", start);
        if (end == std::string::npos) break;
        std::vector<uint8_t> inflated;
        const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + start;
        if (end > start && zlib_inflate_all(p, end - start, inflated) && !inflated.empty())
            out[kind_of(data, pos)].push_back({std::vector<uint8_t>(p, p + (end - start)), inflated.size()});
        pos = end + 9;
    }
}

// Best of several passes over the set per method, the methods taking turns so that a busy
// machine slows them alike: the best pass is the one least disturbed.
std::vector<double> megabytes_per_second(const std::vector<Stream>& set,
                                         const std::vector<std::function<void(const Stream&)>>& methods) {
    size_t total = 0;
    for (const Stream& s : set) total += s.size;
    std::vector<double> best(methods.size(), 1e30);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 15; ++round) {
        for (size_t m = 0; m < methods.size(); ++m) {
            const auto t0 = std::chrono::steady_clock::now();
            int passes = 0;
            double seconds = 0;
            do {
                for (const Stream& s : set) methods[m](s);
                ++passes;
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            } while (seconds < 0.05);
            best[m] = std::min(best[m], seconds / passes);
        }
        if (round >= 4 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > 8) break;
    }
    for (double& b : best) b = static_cast<double>(total) / b / 1e6;
    return best;
}

void run(const char* name, const std::vector<Stream>& set) {
    if (set.empty()) return;
    size_t total = 0, packed = 0;
    for (const Stream& s : set) {
        total += s.size;
        packed += s.packed.size();
    }
    std::vector<uint8_t> buf;
    CorInflate::Outcome outcome;
    for (const Stream& s : set) {  // check before timing
        const auto reference = CorInflate::decompress(s.packed, kMaxDecodedStreamBytes, outcome, InflateLoop::reference);
        if (reference.size() != s.size) std::printf("  SIZE MISMATCH in %s\n", name);
        if (CorInflate::decompress(s.packed) != reference) std::printf("  OUTPUT MISMATCH in %s\n", name);
    }
    z_stream zs{};
    inflateInit2(&zs, -MAX_WBITS);
    const std::vector<double> r = megabytes_per_second(
        set, {[&](const Stream& s) {
                  buf.resize(s.size);
                  uLongf n = s.size;
                  uncompress(buf.data(), &n, s.packed.data(), s.packed.size());
              },
              [&](const Stream& s) {
                  buf.resize(s.size);
                  inflateReset(&zs);
                  zs.next_in = const_cast<Bytef*>(s.packed.data() + 2);
                  zs.avail_in = static_cast<uInt>(s.packed.size() - 2);
                  zs.next_out = buf.data();
                  zs.avail_out = static_cast<uInt>(s.size);
                  inflate(&zs, Z_FINISH);
              },
              [&](const Stream& s) {
                  buf.resize(s.size);
                  uint64_t n = s.size;
                  mz_uncompress(buf.data(), &n, s.packed.data(), s.packed.size());
              },
              [&](const Stream& s) {
                  volatile size_t n =
                      CorInflate::decompress(s.packed, kMaxDecodedStreamBytes, outcome, InflateLoop::reference).size();
                  (void)n;
              },
              [&](const Stream& s) {
                  set_inflate_ahead_stretch_bytes(0);
                  volatile size_t n = CorInflate::decompress(s.packed).size();
                  (void)n;
              },
              [&](const Stream& s) {
                  set_inflate_ahead_stretch_bytes(kHelpStretch);
                  volatile size_t n = CorInflate::decompress(s.packed).size();
                  (void)n;
              }});
    inflateEnd(&zs);
    const double z = r[0], raw = r[1], mz = r[2], ref = r[3], fast = r[4], help = r[5];
    std::printf("%-20s %5zu streams %7.2f MB -> %7.2f MB | uncompress %6.1f MB/s | raw inflate %6.1f (%.2fx) | "
                "mz_uncompress %6.1f (%.2fx) | decompress reference %6.1f (%.2fx) | fast %6.1f (%.2fx, %.2fx reference) | "
                "with help %6.1f (%.2fx fast)\n",
                name, set.size(), packed / 1e6, total / 1e6, z, raw, raw / z, mz, mz / z, ref, ref / z, fast, fast / z,
                fast / ref, help, help / fast);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = size_t{8} << 20;
    for (auto [name, data] : {std::pair{"text, level 6", text_data(n)}, std::pair{"image rows, level 6", image_data(n)}}) {
        run(name, {{compress(data, 6), data.size()}});
    }
    const auto text = text_data(n);
    run("text, level 1", {{compress(text, 1), text.size()}});
    run("text, level 9", {{compress(text, 9), text.size()}});
    // Many small streams, as page content and fonts often come.
    std::vector<Stream> small;
    for (size_t off = 0; off + 4096 <= text.size() && small.size() < 2000; off += 4096) {
        const std::vector<uint8_t> part(text.begin() + static_cast<std::ptrdiff_t>(off),
                                        text.begin() + static_cast<std::ptrdiff_t>(off + 4096));
        small.push_back({compress(part, 6), part.size()});
    }
    run("2000 x 4 KiB text", small);
    if (argc > 1) {
        std::vector<Stream> pdf[kKinds];
        for (int i = 1; i < argc; ++i) streams_of_pdf(argv[i], pdf);
        for (int k = 0; k < kKinds; ++k) run(kKindNames[k], pdf[k]);
    }
    return 0;
}
