// Inflate throughput of the document core's decoder against zlib, in MB/s of inflated output.
//
// Build (from the repository root, no CMake needed):
//   g++ -std=c++20 -O2 -DNDEBUG -I. bench/inflate_bench.cpp document/cor_inflate.cpp -lz -o /tmp/inflate_bench
// Run:
//   /tmp/inflate_bench                      synthetic data sets only
//   /tmp/inflate_bench a.pdf b.pdf ...      plus every zlib stream found in those files
//
// Three measurements per data set: zlib's uncompress() into a buffer of the exact size,
// mz_uncompress() likewise, and CorInflate::decompress() as the filter chain calls it (output
// size guessed, buffer allocated, retried while too small).
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "document/cor_inflate.h"

using namespace CorExtract;

namespace {

struct Stream {
    std::vector<uint8_t> packed;
    size_t size = 0;  // inflated size
};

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
            std::snprintf(buf, sizeof buf, "%u.%02u %u.%02u ", rng() % 600, rng() % 100, rng() % 800, rng() % 100);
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

// Every "stream" ... "endstream" body of a PDF that zlib inflates completely.
void streams_of_pdf(const char* path, std::vector<Stream>& out) {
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
            out.push_back({std::vector<uint8_t>(p, p + (end - start)), inflated.size()});
        pos = end + 9;
    }
}

template <typename F>
double megabytes_per_second(const std::vector<Stream>& set, F&& inflate_one) {
    size_t total = 0;
    for (const Stream& s : set) total += s.size;
    int rounds = 0;
    const auto t0 = std::chrono::steady_clock::now();
    double seconds = 0;
    do {
        for (const Stream& s : set) inflate_one(s);
        ++rounds;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } while (seconds < 0.6);
    return static_cast<double>(total) * rounds / seconds / 1e6;
}

void run(const char* name, const std::vector<Stream>& set) {
    size_t total = 0, packed = 0;
    for (const Stream& s : set) {
        total += s.size;
        packed += s.packed.size();
    }
    std::vector<uint8_t> buf;
    for (const Stream& s : set) {  // check before timing
        if (CorInflate::decompress(s.packed).size() != s.size) std::printf("  MISMATCH in %s\n", name);
    }
    const double z = megabytes_per_second(set, [&](const Stream& s) {
        buf.resize(s.size);
        uLongf n = s.size;
        uncompress(buf.data(), &n, s.packed.data(), s.packed.size());
    });
    const double mz = megabytes_per_second(set, [&](const Stream& s) {
        buf.resize(s.size);
        uint64_t n = s.size;
        mz_uncompress(buf.data(), &n, s.packed.data(), s.packed.size());
    });
    const double full = megabytes_per_second(set, [&](const Stream& s) {
        volatile size_t n = CorInflate::decompress(s.packed).size();
        (void)n;
    });
    std::printf("%-22s %5zu streams %8.2f MB -> %8.2f MB | zlib %7.1f MB/s | mz_uncompress %7.1f MB/s (%.2fx) | decompress %7.1f MB/s (%.2fx)\n",
                name, set.size(), packed / 1e6, total / 1e6, z, mz, mz / z, full, full / z);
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
        std::vector<Stream> pdf;
        for (int i = 1; i < argc; ++i) streams_of_pdf(argv[i], pdf);
        run("streams of the PDFs", pdf);
    }
    return 0;
}
