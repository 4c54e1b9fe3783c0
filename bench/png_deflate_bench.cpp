// The deflate of page images: zlib's compress2 at its fastest level against zlib_level1, which
// writes the same bytes with the parse shared among kept threads. Times in ms, best of the runs.
//
// Build (from the repository root, no CMake needed):
//   g++ -std=c++20 -O2 -DNDEBUG -I. bench/png_deflate_bench.cpp layout/zlib_level1.cpp \
//       document/kept_workers.cpp document/worker_placement.cpp -lz -lpthread -o /tmp/png_deflate_bench
// Run:
//   /tmp/png_deflate_bench                  synthetic image rows only
//   /tmp/png_deflate_bench a.pdf ...        plus the images of those PDFs' first pages, as
//                                           the text extraction writes them (PNG filtered rows)
// The PDFs' images are read through the Python module: PYTHONPATH must name the built module,
// and $PYTHON the interpreter (default .venv/bin/python).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "layout/zlib_level1.h"

namespace {

template <typename F>
double best_ms(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
    }
    return best;
}

// Rows of a photograph-like image: each byte its neighbour above with a little noise.
std::vector<uint8_t> image_rows(size_t size, size_t row, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> d(size);
    for (size_t i = 0; i < size; ++i)
        d[i] = static_cast<uint8_t>(i % row == 0 ? random() % 5 : i >= row ? d[i - row] + (random() % 3 == 0) : random());
    return d;
}

// The filtered rows of the images of `pdf`'s first pages, through the Python module.
std::vector<std::vector<uint8_t>> pdf_images(const std::string& pdf) {
    const char* python = std::getenv("PYTHON");
    const std::string script =
        "import sys, json, base64, struct, zlib, corvane_core as c\n"
        "d = c.Document(sys.argv[1])\n"
        "for p in range(min(d.page_count(), 40)):\n"
        "    for b in json.loads(d.get_json(p))['blocks']:\n"
        "        if b.get('type') != 1 or not b['image'].startswith('data:image/png'): continue\n"
        "        png = base64.b64decode(b['image'].split(',', 1)[1]); pos = 8; idat = b''\n"
        "        while pos < len(png):\n"
        "            n = struct.unpack('>I', png[pos:pos + 4])[0]\n"
        "            if png[pos + 4:pos + 8] == b'IDAT': idat += png[pos + 8:pos + 8 + n]\n"
        "            pos += 12 + n\n"
        "        raw = zlib.decompress(idat)\n"
        "        if len(raw) >= 1 << 19: sys.stdout.buffer.write(struct.pack('<Q', len(raw)) + raw)\n";
    char path[] = "/tmp/png_deflate_benchXXXXXX";
    const int fd = mkstemp(path);
    std::vector<std::vector<uint8_t>> images;
    if (fd < 0 || write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return images;
    close(fd);
    const std::string command = std::string(python ? python : ".venv/bin/python") + " " + path + " '" + pdf + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return images;
    uint64_t size = 0;
    while (std::fread(&size, 8, 1, pipe) == 1) {
        std::vector<uint8_t> raw(size);
        if (std::fread(raw.data(), 1, size, pipe) != size) break;
        images.push_back(std::move(raw));
    }
    pclose(pipe);
    unlink(path);
    return images;
}

void measure(const std::string& name, const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> expected = CorExtract::zlib_compress2_fastest(data.data(), data.size());
    const bool same = CorExtract::zlib_level1(data.data(), data.size()) == expected;
    const double zlib = best_ms(7, [&] { CorExtract::zlib_compress2_fastest(data.data(), data.size()); });
    const double shared = best_ms(7, [&] { CorExtract::zlib_level1(data.data(), data.size()); });
    std::printf("%-40s %9zu bytes  compress2 %7.2f ms  zlib_level1 %7.2f ms  %5.2fx  %s\n", name.c_str(), data.size(),
                zlib, shared, zlib / shared, same ? "same bytes" : "BYTES DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
    measure("synthetic rows, 1.5 MB", image_rows(1500000, 3001, 1));
    measure("synthetic rows, 8 MB", image_rows(8000000, 7614, 2));
    for (int a = 1; a < argc; ++a) {
        const std::vector<std::vector<uint8_t>> images = pdf_images(argv[a]);
        for (size_t i = 0; i < images.size(); ++i) {
            std::string name = argv[a];
            name = name.substr(name.find_last_of('/') + 1) + " image " + std::to_string(i);
            measure(name, images[i]);
        }
    }
}
