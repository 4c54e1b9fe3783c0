// Redaction over arbitrary bytes. Input starting with "%PDF" is opened as a document whose first
// pages are redacted on the page-job pool and written out; any other input is
// a content stream rewritten with fixed fonts and named property lists (one-byte, two-byte with codespace ranges, vertical), a
// form that paints itself, a form whose content is the input again, and zones over part of the
// page and over everything.
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "fonts/font_widths.h"
#include "editing/redact/content_rewriter.h"
#include "editing/redact/redact_output.h"
#include "editing/redact/redact_page.h"
#include "layout/form_xobject.h"

namespace {

using namespace corvane;

RedactFontMaps fixed_fonts() {
    RedactFontMaps fonts;
    CorExtract::FontWidthMap w1;
    for (int c = 0; c < 256; ++c) w1[c] = 0.25f + (c % 7) * 0.1f;
    fonts.widths["F1"] = std::make_shared<const CorExtract::FontWidths>(std::move(w1));
    fonts.code_bytes["F1"] = 1;
    auto w2 = std::make_shared<const CorExtract::FontWidths>(CorExtract::FontWidthMap{{-1, 1.0f}});
    fonts.widths["F2"] = w2;
    fonts.code_bytes["F2"] = 2;
    fonts.codespaces["F2"] = std::make_shared<const std::vector<CorExtract::CorCodeSpaceRange>>(
        std::vector<CorExtract::CorCodeSpaceRange>{{1, 0x00, 0x80}, {2, 0x8100, 0xFFFF}, {4, 0, 0xFFFFFFFF}});
    CorExtract::CorFontVerticalMetrics tall;
    tall.ascent = 3.0f;
    tall.descent = -3.0f;
    fonts.vertical_metrics["F2"] = tall;
    CorExtract::CorFontVerticalMetrics vertical;
    vertical.wmode = 1;
    fonts.vertical_metrics["V"] = vertical;
    fonts.widths["V"] = w2;
    auto metrics = std::make_shared<CorExtract::FontW2Map>();
    (*metrics)[0x41] = CorExtract::CorW2Metrics{-2.0f, 0.5f, 0.88f};
    (*metrics)[-1] = CorExtract::CorW2Metrics{1e30f, -1e30f, 0.0f};
    fonts.w2["V"] = metrics;
    return fonts;
}

void rewrite_stream(const uint8_t* data, size_t size) {
    static const RedactFontMaps fonts = fixed_fonts();
    auto input = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    CorExtract::FormXObjectMap forms;
    CorExtract::CorFormXObject self;
    const std::string self_content = "BT /F1 10 Tf (abc) Tj ET 0.5 0 0 0.5 3 3 cm /Self Do /Inp Do";
    self.content = std::make_shared<const std::vector<uint8_t>>(self_content.begin(), self_content.end());
    self.object_number = 10;
    forms["Self"] = self;
    CorExtract::CorFormXObject again;
    again.content = input;
    again.matrix = {0.5f, 0.0f, 0.0f, 0.5f, 10.0f, 10.0f};
    again.object_number = 11;
    forms["Inp"] = again;

    const std::vector<RedactRect> zones{{0, 0, 50, 800}, {100, 100, 300, 300}};
    RewrittenForms rewritten;
    // Named property lists resolve to a list with text, a reference and an escaped key.
    const PropertyListLookup properties = [](int, const std::string& name) {
        return name.empty() ? std::string() : "<< /Actual#54ext (x) /OC 5 0 R /MCID " + std::to_string(name.size()) + " >>";
    };
    RedactStats stats;
    RedactOptions options;
    options.stats = &stats;
    options.properties = &properties;
    options.min_overlap_ratio = size % 2 ? 0.0f : 0.5f;
    try {
        rewrite_content_stream(*input, Matrix6{1, 0, 0, 1, 0, 0}, zones, fonts, &forms, &rewritten, 0, options);
    } catch (const RedactRefused&) {
    }
    try {
        rewrite_content_stream(*input, Matrix6{0, 1, -1, 0, 612, 0}, {{-1e30f, -1e30f, 1e30f, 1e30f}}, fonts, nullptr,
                               nullptr, 0);
    } catch (const RedactRefused&) {
        // A glyph under the zone advancing past the range of numbers is refused, saying so.
    }
}

void redact_document(const uint8_t* data, size_t size) {
    auto doc = CorExtract::CorPdfDocument::open_from_memory(std::vector<uint8_t>(data, data + size));
    if (!doc) return;
    std::vector<RedactPageJob> jobs;
    const int pages = std::min(doc->count_pages(), 4);
    for (int p = 0; p < pages; ++p) {
        jobs.push_back({p, {{0, 0, 300, 400}, {0, 0, 1e9f, 1e9f}}, std::array<float, 6>{1, 0, 0, -1, 0, 792}});
    }
    try {
        RedactResults results = run_redact_jobs(*doc, jobs);
        redacted_document_bytes(*doc, results.page_contents, results.copies, results.report.replaced_objects,
                                results.report.page_resources);
    } catch (const std::runtime_error&) {
        // A page whose forms, soft masks or patterns the rewrite cannot follow is refused.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "%PDF", 4) == 0) {
        redact_document(data, size);
    } else {
        rewrite_stream(data, size);
    }
    return 0;
}
