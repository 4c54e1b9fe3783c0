// Redaction of whole pages: zones from the top-down page space into user space, the page's
// content and fonts gathered, the content rewritten; and the threaded page jobs of one call.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/redact/content_rewriter.h"

namespace corvane {

// A redaction rectangle in the top-down page space handed to Python (origin at the top left of
// the visible page, y downwards).
struct CorRedactZone_TopDown {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

using RedactPageMap = std::map<int, std::vector<CorRedactZone_TopDown>>;

// Throws std::invalid_argument, naming the page and the zone, for a zone with a corner that is
// not a finite number.
void check_zones_finite(int page, const std::vector<CorRedactZone_TopDown>& zones);

// Zones mapped into the page's user space: through the inverse of the page matrix when one is
// given and invertible, else flipped against the media box; corners are put in order. The zones
// must be finite (check_zones_finite).
std::vector<RedactRect> zones_to_user_space(const CorExtract::PageGeometry& geometry,
                                            const std::vector<CorRedactZone_TopDown>& zones,
                                            const float* page_matrix);

// What one page's redaction changed besides its content, summed over the pages of a call.
struct RedactPageReport {
    RedactStats stats;  // lost MCIDs keyed by the page's or form's object number
    int removed_annotations = 0;
    std::map<int, std::string> replaced_objects;  // object number -> new object body
};

// The rewritten content of one page; empty when the page has no content. With a report, the
// annotations in the zones are taken off the page and what happened is added to the report.
std::vector<uint8_t> CorvanE_RedactPage(CorExtract::CorPdfDocument& doc, int page,
                                        const std::vector<CorRedactZone_TopDown>& zones, RewrittenForms& rewritten,
                                        const float* page_matrix, float min_overlap_ratio = 0.0f,
                                        RedactPageReport* report = nullptr);

// Structure elements over the marked content that lost glyphs lose their replacement text; run
// once all pages are done, into the report's replaced objects.
void finish_redaction_report(CorExtract::CorPdfDocument& doc, RedactPageReport& report);

struct RedactPageJob {
    int page = 0;
    std::vector<CorRedactZone_TopDown> zones;
    std::optional<std::array<float, 6>> page_matrix;  // the page's top-down matrix, built by the caller
};

struct RedactResults {
    std::map<int, std::vector<uint8_t>> page_contents;
    RewrittenForms forms;
    RedactPageReport report;
};

// Body of one pool thread: takes jobs off the shared counter until they run out.
void RedactPagesWorker(CorExtract::CorPdfDocument& doc, std::atomic<size_t>& next_job,
                       const std::vector<RedactPageJob>& jobs, std::mutex& lock, RedactResults& results,
                       float min_overlap_ratio = 0.0f);

// Threads for n jobs: the hardware's count (4 when it reports none), at most n.
size_t redact_thread_count(size_t jobs, unsigned hardware);

// Runs every job on a pool of threads; the results are ready to hand to the page-content savers.
// An exception of any job is rethrown once every thread has been joined.
RedactResults run_redact_jobs(CorExtract::CorPdfDocument& doc, const std::vector<RedactPageJob>& jobs,
                              float min_overlap_ratio = 0.0f);

}  // namespace corvane
