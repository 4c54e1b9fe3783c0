// build_page_font_values: the fonts of a page built ahead of its maps, several threads at once.
#include <algorithm>

#include "document/cor_pdf_document.h"
#include "fonts/font_value_cache.h"
#include "fonts/font_value_memo.h"

namespace CorExtract {

bool build_page_font_values(CorPdfDocument& doc, int page_index) {
    constexpr WaitForBuild kSkip = WaitForBuild::No;
    const std::map<std::string, int> fonts = page_font_entries(doc, page_index);
    constexpr FontValueKind kKinds[] = {FontValueKind::Unicode,     FontValueKind::Codespace,
                                        FontValueKind::CodeBytes,   FontValueKind::Matrix,
                                        FontValueKind::VerticalMetrics, FontValueKind::Width};
    // Values this thread has seen stored are built: nothing to build, nothing to wait for.
    auto seen = [&](int num) {
        for (FontValueKind kind : kKinds)
            if (!remembered_font_value(doc, font_build_key(kind, num))) return false;
        return true;
    };
    if (std::all_of(fonts.begin(), fonts.end(), [&](const auto& entry) { return seen(entry.second); })) return true;
    for (const auto& [name, num] : fonts) {
        // In the order the page getters ask for them; widths last, as they need the text.
        font_unicode_value(doc, num, kSkip);
        font_codespace_value(doc, num, kSkip);
        font_code_bytes_value(doc, num, kSkip);
        font_matrix_value(doc, num, kSkip);
        font_vertical_metrics_value(doc, num, kSkip);
        font_width_value(doc, num, kSkip);
    }
    std::lock_guard<std::mutex> lock(doc.font_cache_mutex);
    for (const auto& [name, num] : fonts)
        for (FontValueKind kind : kKinds)
            if (doc.font_builds.built_elsewhere(font_build_key(kind, num))) return false;
    return true;
}

}  // namespace CorExtract
