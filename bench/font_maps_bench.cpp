// Time to build every font map of every page of the given PDFs: a cold pass (each font built once)
// and a warm pass (every font cached, so only the resource walks and copies remain).
//
// Build against a release build directory, e.g.:
//   g++ -std=c++20 -O2 -I. -isystem /usr/include/freetype2 bench/font_maps_bench.cpp \
//       build-fontmaps/libcorvane_fonts.a build-fontmaps/libcorvane_document.a -lfreetype -o /tmp/font_maps_bench
//   /tmp/font_maps_bench file.pdf...
#include <chrono>
#include <cstdio>

#include "document/cor_pdf_document.h"

using namespace CorExtract;

namespace {

double build_all_pages(CorPdfDocument& doc) {
    auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < doc.count_pages(); ++p) {
        doc.get_page_font_unicode_map(p);
        doc.get_page_font_width_map(p);
        doc.get_page_font_code_bytes_map(p);
        doc.get_page_font_codespace_map(p);
        doc.get_page_font_matrix_map(p);
        doc.get_page_font_vertical_metrics_map(p);
        doc.get_page_font_w2_map(p);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        auto doc = CorPdfDocument::open(argv[i]);
        if (!doc) {
            std::printf("%s: cannot open\n", argv[i]);
            continue;
        }
        double cold = build_all_pages(*doc);
        double warm = build_all_pages(*doc);
        std::printf("%s: %d pages, %zu fonts built once; cold %.1f ms, warm %.1f ms (%.3f ms/page)\n", argv[i],
                    doc->count_pages(), doc->font_width_cache.size(), cold, warm,
                    doc->count_pages() ? warm / doc->count_pages() : 0.0);
    }
    return 0;
}
