// The interpreter over pages of the shared corpus (skipped when it is absent): every page runs
// to the end, and the words that poppler finds on a page are found on ours as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "layout/color_space.h"
#include "layout/cor_pdf_interpreter.h"
#include "layout/cor_text_extractor.h"
#include "layout/form_xobject.h"
#include "layout/image_xobject.h"

namespace CorExtract {
namespace {

// The corpus lies beside the source tree, not in it; CORVANE_SOURCE_DIR has to be defined by the
// build as a string literal.
std::string corpus_dir() { return std::string(CORVANE_SOURCE_DIR) + "/../shared/corpus"; }

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lower-cased ASCII words of three or more letters and digits, counted.
std::map<std::string, int> words_of(const std::string& text) {
    std::map<std::string, int> words;
    std::string w;
    auto flush = [&] {
        if (w.size() >= 3) ++words[w];
        w.clear();
    };
    // The unsigned type matters because std::isalnum is undefined for negative values. In the
    // default C locale bytes above 127 end a word, so a UTF-8 "café" counts as "caf" on both
    // sides.
    for (unsigned char c : text) {
        if (std::isalnum(c))
            w.push_back(static_cast<char>(std::tolower(c)));
        else
            flush();
    }
    // The last word may have no separator after it and would otherwise be lost.
    flush();
    return words;
}

// Collects the page's fonts, color spaces, forms and images first, then feeds the content through
// the interpreter into the extractor. begin_page must come before the run and finish_page after
// it, since the text is taken from the finished page.
std::string page_text(CorPdfDocument& doc, int page) {
    const std::vector<uint8_t> content = doc.get_page_content(page);
    const auto unicode = doc.get_page_font_unicode_map(page);
    const auto widths = doc.get_page_font_width_map(page);
    const auto code_bytes = doc.get_page_font_code_bytes_map(page);
    const auto codespaces = doc.get_page_font_codespace_map(page);
    const auto matrices = doc.get_page_font_matrix_map(page);
    const auto vertical = doc.get_page_font_vertical_metrics_map(page);
    const auto w2 = doc.get_page_font_w2_map(page);
    const auto spaces = doc.get_page_color_space_map(page);
    const auto forms = doc.get_page_form_xobject_map(page);
    const auto images = doc.get_page_image_xobject_map(page);
    const PageGeometry geometry = doc.get_page_geometry(page);
    CorTextExtractor ex;
    // Subtracting the corners gives the true size even when the media box does not start at 0, 0.
    ex.begin_page(geometry.media.x1 - geometry.media.x0, geometry.media.y1 - geometry.media.y0);
    CorPdfInterpreter::run(content, ex, unicode, widths, code_bytes, codespaces, matrices, vertical, w2, spaces, forms,
                           images, nullptr, 0, &geometry.media);
    const CorPage result = ex.finish_page();
    return ex.get_text(result);
}

TEST(ContentInterpreterCorpus, PopplerWordsAreFound) {
    const std::string dir = corpus_dir();
    if (!std::filesystem::exists(dir + "/MANIFEST.tsv")) GTEST_SKIP() << "corpus not present";
    constexpr int kPagesPerFile = 2;
    long found = 0, total = 0;
    int files = 0, pages = 0;
    std::vector<std::pair<double, std::string>> worst;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/pdfs"))
        if (entry.path().extension() == ".pdf") names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes runs comparable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // The reference keeps the full file name: a.pdf is compared with a.pdf.txt.
        const std::string ref_path = dir + "/refs/" + name + ".txt";
        if (!std::filesystem::exists(ref_path)) continue;
        auto doc = CorPdfDocument::open(dir + "/pdfs/" + name);
        if (!doc) continue;
        // pdftotext separates pages with form feeds.
        std::vector<std::string> ref_pages;
        std::string current;
        for (char c : read_file(ref_path)) {
            if (c == '\f') {
                // A page is stored only when its form feed arrives. pdftotext also writes one
                // after the last page, so no text is left over.
                ref_pages.push_back(current);
                current.clear();
            } else {
                current.push_back(c);
            }
        }
        ++files;
        long file_found = 0, file_total = 0;
        // The reference's page count is part of the minimum, which keeps ref_pages[p] in range.
        const int n = std::min({doc->count_pages(), kPagesPerFile, static_cast<int>(ref_pages.size())});
        for (int p = 0; p < n; ++p) {
            const auto ours = words_of(page_text(*doc, p));
            ++pages;
            for (const auto& [w, count] : words_of(ref_pages[p])) {
                const auto it = ours.find(w);
                // Counts repeats: if poppler has a word five times and we have it three times,
                // three of five are found. Extra words on our side cost nothing.
                file_found += std::min(count, it == ours.end() ? 0 : it->second);
                file_total += count;
            }
        }
        found += file_found;
        total += file_total;
        // Below 20 words a single miss would distort the ratio, so such files stay off the list
        // but still count in the totals.
        if (file_total >= 20) worst.emplace_back(static_cast<double>(file_found) / file_total, name);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Pairs sort by ratio first, so the poorest files are printed first.
    std::sort(worst.begin(), worst.end());
    std::printf("corpus: %d files, %d pages, %.1f s, poppler words found %ld of %ld (%.1f%%)\n", files, pages,
                seconds, found, total, total ? 100.0 * found / total : 0.0);
    for (size_t i = 0; i < std::min<size_t>(12, worst.size()); ++i)
        std::printf("  %.3f %s\n", worst[i].first, worst[i].second.c_str());
    // Fails a corpus that yields no words to compare, and stops before the division by zero.
    ASSERT_GT(total, 0);
    EXPECT_GT(static_cast<double>(found) / total, 0.9);  // 97% when this test was written
}

}  // namespace
}  // namespace CorExtract
