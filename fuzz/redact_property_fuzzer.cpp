// What a redaction promises, checked on arbitrary documents: a zone over a character in the
// middle of the first page (and one over the page's upper left quarter) is redacted, the output is
// read back with our own reader, and the run aborts unless no character whose box lies inside a
// zone is left on that page, the page count is the same and every other page reads as before. A
// refused redaction promises nothing but that it said so. Inputs that the writer alone already
// reads back otherwise are left to the writer's own harness.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/insert_text/font_embed.h"
#include "editing/redact/redact_output.h"
#include "editing/redact/redact_page.h"
#include "layout/page_matrix.h"
#include "python/page_build.h"
#include "python/plain_text.h"

namespace {

using CorExtract::Rect;

constexpr int kOtherPagesChecked = 3;

// Characters of a built page with their boxes in the top-down space zones are given in.
std::vector<std::pair<int32_t, Rect>> page_chars(const CorExtract::BuiltPage& built) {
    const CorExtract::PageMatrix m = CorExtract::build_page_matrix(built.geometry);
    std::vector<std::pair<int32_t, Rect>> out;
    for (const CorExtract::CorBlock& block : built.page.blocks)
        for (const CorExtract::CorLine& line : block.lines)
            for (const CorExtract::CorChar& c : line.chars)
                if (!c.synthetic) out.emplace_back(c.cp, CorExtract::transform_rect(CorExtract::quad_bbox(c.quad), m));
    return out;
}

bool inside(const Rect& box, const corvane::CorRedactZone_TopDown& z) {
    return box.x0 >= z.x0 && box.x1 <= z.x1 && box.y0 >= z.y0 && box.y1 <= z.y1 && box.x1 > box.x0 &&
           box.y1 > box.y0;
}

// Whether `bytes` open with `pages` pages whose first pages read `texts`.
bool reads_the_same(const std::vector<uint8_t>& bytes, int pages, const std::vector<std::string>& texts) {
    if (bytes.empty()) return false;
    auto again = CorExtract::CorPdfDocument::open_from_memory(bytes);
    if (!again || again->count_pages() != pages) return false;
    try {
        for (size_t p = 0; p < texts.size(); ++p)
            if (CorExtract::built_page_plain_text(CorExtract::build_page(again, static_cast<int>(p)), true) != texts[p])
                return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "redaction property broken: %s\n", why.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto doc = CorExtract::CorPdfDocument::open_from_memory(std::vector<uint8_t>(data, data + size));
    if (!doc || doc->encrypted) return 0;
    const int pages = doc->count_pages();
    if (pages < 1) return 0;

    // The zones asked below hold the page's upper left quarter: a redaction refused for that zone
    // alone is refused for them too, and promises nothing. Asked first, it spares the readings of
    // the costliest pages (forms that paint themselves, which the redaction refuses).
    {
        const CorExtract::PageGeometry geometry = doc->get_page_geometry(0);
        corvane::RedactPageJob probe;
        probe.page = 0;
        probe.zones = {{0.0f, 0.0f, (geometry.media.x1 - geometry.media.x0) / 2, (geometry.media.y1 - geometry.media.y0) / 2}};
        probe.page_matrix = CorExtract::build_page_matrix(geometry);
        try {
            corvane::run_redact_jobs(*doc, {probe});
        } catch (const std::runtime_error&) {
            return 0;
        } catch (const std::invalid_argument&) {
            return 0;
        }
    }

    std::vector<corvane::CorRedactZone_TopDown> zones;
    std::vector<std::string> texts;  // of the first pages, the redacted one first
    try {
        const CorExtract::BuiltPage first = CorExtract::build_page(doc, 0);
        texts.push_back(CorExtract::built_page_plain_text(first, true));
        const auto chars = page_chars(first);
        if (!chars.empty()) {
            const Rect& box = chars[chars.size() / 2].second;
            zones.push_back({box.x0 - 0.5f, box.y0 - 0.5f, box.x1 + 0.5f, box.y1 + 0.5f});
        }
        const Rect& visible = first.geometry.media;
        zones.push_back({0.0f, 0.0f, (visible.x1 - visible.x0) / 2, (visible.y1 - visible.y0) / 2});
        for (int p = 1; p < pages && p <= kOtherPagesChecked; ++p)
            texts.push_back(CorExtract::built_page_plain_text(CorExtract::build_page(doc, p), true));
    } catch (const std::exception&) {
        return 0;  // a page the reader cannot build has nothing to compare against
    }

    corvane::RedactPageJob job;
    job.page = 0;
    job.zones = zones;
    job.page_matrix = CorExtract::build_page_matrix(doc->get_page_geometry(0));
    std::vector<uint8_t> bytes;
    try {
        corvane::RedactResults results = corvane::run_redact_jobs(*doc, {job});
        bytes = corvane::redacted_document_bytes(*doc, results.page_contents, results.copies,
                                                 results.report.replaced_objects, results.report.page_resources);
    } catch (const std::runtime_error&) {
        return 0;  // refused, saying why
    } catch (const std::invalid_argument&) {
        return 0;  // a zone taken from a page box past float range: refused as not finite
    }
    if (bytes.empty()) return 0;  // the callers report that nothing could be written

    // The output is the whole document written anew. Where writing it anew without any redaction
    // already loses pages or changes their text (a damaged input the writer reads otherwise than
    // the reader), the fault is the writer's, not the redaction's: nothing here to judge. (Asked
    // after the redaction, which refuses the costliest pages to read, forms that paint themselves.)
    if (!reads_the_same(doc->save_full_rewrite({}, Corvane::deflate_bytes), pages, texts)) return 0;

    auto out = CorExtract::CorPdfDocument::open_from_memory(bytes);
    if (!out) fail("the output does not open");
    if (out->count_pages() != pages)
        fail("the output has " + std::to_string(out->count_pages()) + " pages, the input " + std::to_string(pages));
    try {
        for (const auto& [cp, box] : page_chars(CorExtract::build_page(out, 0)))
            for (const corvane::CorRedactZone_TopDown& z : zones)
                if (inside(box, z)) fail("character U+" + std::to_string(cp) + " is left inside a zone");
        for (int p = 1; p < pages && p <= kOtherPagesChecked; ++p)
            if (CorExtract::built_page_plain_text(CorExtract::build_page(out, p), true) != texts[static_cast<size_t>(p)])
                fail("page " + std::to_string(p) + " reads otherwise");
    } catch (const std::exception& e) {
        fail(std::string("an output page cannot be built: ") + e.what());  // the input's pages could
    }
    return 0;
}
