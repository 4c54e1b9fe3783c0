#include "editing/redact/redact_page.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <optional>

#include "layout/form_xobject.h"
#include "layout/page_matrix.h"

namespace corvane {

std::vector<RedactRect> zones_to_user_space(const CorExtract::PageGeometry& geometry,
                                            const std::vector<CorRedactZone_TopDown>& zones,
                                            const float* page_matrix) {
    std::optional<Matrix6> inverse;
    if (page_matrix) {
        inverse = CorExtract::invert_matrix(Matrix6{page_matrix[0], page_matrix[1], page_matrix[2], page_matrix[3],
                                                    page_matrix[4], page_matrix[5]});
    }
    std::vector<RedactRect> out;
    out.reserve(zones.size());
    for (const CorRedactZone_TopDown& z : zones) {
        // A NaN corner would make the overlap test pass for every glyph of the page.
        if (!std::isfinite(z.x0) || !std::isfinite(z.y0) || !std::isfinite(z.x1) || !std::isfinite(z.y1)) continue;
        RedactRect r;
        if (inverse) {
            r = CorExtract::transform_rect(RedactRect{z.x0, z.y0, z.x1, z.y1}, *inverse);
        } else {
            const CorExtract::Rect& media = geometry.media;
            r = RedactRect{media.x0 + z.x0, media.y1 - z.y1, media.x0 + z.x1, media.y1 - z.y0};
            if (r.x0 > r.x1) std::swap(r.x0, r.x1);
            if (r.y0 > r.y1) std::swap(r.y0, r.y1);
        }
        out.push_back(r);
    }
    return out;
}

std::vector<uint8_t> CorvanE_RedactPage(CorExtract::CorPdfDocument& doc, int page,
                                        const std::vector<CorRedactZone_TopDown>& zones, RewrittenForms& rewritten,
                                        const float* page_matrix) {
    CorExtract::PageGeometry geometry = doc.get_page_geometry(page);
    std::vector<RedactRect> user_zones = zones_to_user_space(geometry, zones, page_matrix);
    std::vector<uint8_t> content = doc.get_page_content(page);
    if (content.empty()) return {};
    RedactFontMaps fonts;
    fonts.widths = doc.get_page_font_width_map(page);
    fonts.code_bytes = doc.get_page_font_code_bytes_map(page);
    fonts.codespaces = doc.get_page_font_codespace_map(page);
    fonts.vertical_metrics = doc.get_page_font_vertical_metrics_map(page);
    fonts.w2 = doc.get_page_font_w2_map(page);
    std::shared_ptr<const CorExtract::FormXObjectMap> forms = doc.get_page_form_xobject_map(page);
    std::string text = rewrite_content_stream(content, Matrix6{1, 0, 0, 1, 0, 0}, user_zones, fonts, forms.get(),
                                              &rewritten, 0);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void RedactPagesWorker(CorExtract::CorPdfDocument& doc, std::atomic<size_t>& next_job,
                       const std::vector<RedactPageJob>& jobs, std::mutex& lock, RedactResults& results) {
    for (;;) {
        size_t index = next_job.fetch_add(1);
        if (index >= jobs.size()) return;
        const RedactPageJob& job = jobs[index];
        // Forms go straight into the shared map under its own lock, so pages that draw the same
        // form add their removals up instead of the last job's version winning.
        std::vector<uint8_t> content =
            CorvanE_RedactPage(doc, job.page, job.zones, results.forms, job.page_matrix ? job.page_matrix->data() : nullptr);
        std::lock_guard<std::mutex> guard(lock);
        results.page_contents[job.page] = std::move(content);
    }
}

size_t redact_thread_count(size_t jobs, unsigned hardware) {
    size_t n = hardware < 1 ? 4 : hardware;
    return std::min(n, jobs);
}

RedactResults run_redact_jobs(CorExtract::CorPdfDocument& doc, const std::vector<RedactPageJob>& jobs) {
    RedactResults results;
    std::recursive_mutex forms_lock;
    results.forms.lock = &forms_lock;
    std::atomic<size_t> next_job{0};
    std::mutex lock;
    size_t n = redact_thread_count(jobs.size(), std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    threads.reserve(n);
    bool spawn_failed = false;
    for (size_t i = 0; i < n; ++i) {
        try {
            threads.emplace_back(RedactPagesWorker, std::ref(doc), std::ref(next_job), std::cref(jobs),
                                 std::ref(lock), std::ref(results));
        } catch (const std::system_error&) {
            spawn_failed = true;  // the jobs left are taken by the threads that did start, or below
            break;
        }
    }
    if (spawn_failed) RedactPagesWorker(doc, next_job, jobs, lock, results);
    for (std::thread& t : threads) t.join();
    results.forms.lock = nullptr;
    return results;
}

}  // namespace corvane
