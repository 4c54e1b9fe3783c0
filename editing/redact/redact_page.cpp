#include "editing/redact/redact_page.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "document/kept_workers.h"
#include "editing/redact/annotations_in_zones.h"
#include "editing/redact/dict_entries.h"
#include "editing/redact/edited_objects.h"
#include "editing/redact/redact_resources.h"
#include "editing/redact/structure_text.h"
#include "editing/redact/xfa_form.h"
#include "layout/form_xobject.h"
#include "layout/page_matrix.h"
#include "layout/page_resources.h"

namespace corvane {

namespace {

// Adds one page's report to the sum.
void merge_report(RedactPageReport& into, RedactPageReport&& from) {
    into.stats.scanned_text_ops += from.stats.scanned_text_ops;
    into.stats.removed_text_ops += from.stats.removed_text_ops;
    into.stats.stripped_lists += from.stats.stripped_lists;
    into.stats.lost_mcids.merge(from.stats.lost_mcids);
    into.removed_annotations += from.removed_annotations;
    for (auto& [page, text] : from.page_resources) into.page_resources[page] = std::move(text);
    for (auto& [num, text] : from.replaced_objects) into.replaced_objects[num] = std::move(text);
}

constexpr int kMaxParentSteps = 64;  // page-tree levels walked up for inherited resources

// The page-tree node whose /Resources page object `num` uses: itself or the nearest ancestor
// that has them; 0 when none does or the chain loops.
int resources_holder(CorExtract::CorPdfDocument& doc, int num, const std::map<int, std::string>& replaced) {
    for (int steps = 0; num > 0 && steps < kMaxParentSteps; ++steps) {
        const std::string dict = edited_dict(doc, num, replaced);
        if (!dict_entry(dict, "Resources").empty()) return num;
        num = reference_number(dict_entry(dict, "Parent"));
    }
    return 0;
}

// Pages that got resources of their own no longer use those of an ancestor; an ancestor's
// resources no page uses any more go, or they would keep the streams the copies stand for (the
// removed text with them) in the file.
void drop_unused_inherited_resources(CorExtract::CorPdfDocument& doc, RedactPageReport& report) {
    if (report.page_resources.empty()) return;
    std::set<int> in_use, left;
    for (size_t i = 0; i < doc.page_ids.size(); ++i) {
        const int page = doc.page_ids[i];
        if (report.page_resources.count(static_cast<int>(i))) {
            const int holder = resources_holder(doc, page, report.replaced_objects);
            if (holder > 0 && holder != page) left.insert(holder);
        } else {
            in_use.insert(resources_holder(doc, page, report.replaced_objects));
        }
    }
    for (int node : left) {
        if (in_use.count(node)) continue;
        auto r = report.replaced_objects.find(node);
        const std::string dict = r != report.replaced_objects.end() ? r->second : doc.read_obj_shared(node)->dict;
        report.replaced_objects[node] =
            remove_dict_entries(dict, [](const DictEntrySpan& e) { return e.key == "Resources"; });
    }
}

}  // namespace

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

void check_zones_finite(int page, const std::vector<CorRedactZone_TopDown>& zones) {
    for (const CorRedactZone_TopDown& z : zones) {
        if (std::isfinite(z.x0) && std::isfinite(z.y0) && std::isfinite(z.x1) && std::isfinite(z.y1)) continue;
        // Such a zone covers nothing anyone can name: leaving the page as it was would report a
        // redaction that removed nothing.
        std::string text = "redaction zone (";
        for (float v : {z.x0, z.y0, z.x1, z.y1}) text += (text.back() == '(' ? "" : ", ") + std::to_string(v);
        throw std::invalid_argument(text + ") on page " + std::to_string(page) +
                                    " is not finite: every corner must be a finite number");
    }
}

// A page dictionary that spells a key the page is read by with #xx escapes ("/Cont#65nts"): the
// page is read by that entry, as other readers decode the name, but the entries written back here
// are found as spelled plainly: the escaped one would stay beside the new one and keep naming the
// content the redaction replaced. Refused rather than written so.
void check_page_keys_read_plainly(CorExtract::CorPdfDocument& doc, int page) {
    static const std::set<std::string> kRead = {"Contents", "Resources", "Annots", "MediaBox",
                                                "CropBox",  "Rotate",    "UserUnit", "Parent"};
    if (page < 0 || static_cast<size_t>(page) >= doc.page_ids.size()) return;
    const std::string dict = doc.read_obj_shared(doc.page_ids[static_cast<size_t>(page)])->dict;
    if (dict.find('#') == std::string::npos) return;
    for (const DictEntrySpan& e : dict_entry_spans(dict)) {
        if (!kRead.count(e.key) || dict.compare(e.key_start + 1, e.key.size(), e.key) == 0) continue;
        throw std::runtime_error("the dictionary of page " + std::to_string(page) + " spells its /" + e.key +
                                 " key with #xx escapes, which the redaction does not write back");
    }
}

// What `step` gives; a refusal of it (RedactRefused, or a dictionary that cannot be read or
// edited) is said as the page's.
template <class Step>
auto refused_as_the_page(int page, Step&& step) {
    try {
        return step();
    } catch (const std::runtime_error& refused) {
        throw std::runtime_error("cannot redact page " + std::to_string(page) + ": " + refused.what());
    }
}

std::vector<uint8_t> CorvanE_RedactPage(CorExtract::CorPdfDocument& doc, int page,
                                        const std::vector<CorRedactZone_TopDown>& zones, RewrittenForms& rewritten,
                                        const float* page_matrix, float min_overlap_ratio, RedactPageReport* report) {
    check_zones_finite(page, zones);
    refused_as_the_page(page, [&] { check_page_keys_read_plainly(doc, page); });
    CorExtract::PageGeometry geometry = doc.get_page_geometry(page);
    std::vector<RedactRect> user_zones = zones_to_user_space(geometry, zones, page_matrix);
    if (report) {
        AnnotationRemoval annotations =
            refused_as_the_page(page, [&] { return remove_annotations_in_zones(doc, page, user_zones); });
        report->removed_annotations += annotations.removed;
        for (auto& [num, text] : annotations.replaced) report->replaced_objects[num] = std::move(text);
    }
    std::vector<uint8_t> content = doc.get_page_content(page);
    if (content.empty()) return {};
    RedactFontMaps fonts;
    fonts.widths = doc.get_page_font_width_map(page);
    fonts.code_bytes = doc.get_page_font_code_bytes_map(page);
    fonts.codespaces = doc.get_page_font_codespace_map(page);
    fonts.vertical_metrics = doc.get_page_font_vertical_metrics_map(page);
    fonts.w2 = doc.get_page_font_w2_map(page);
    fonts.state_fonts = doc.get_page_state_fonts(page);
    std::shared_ptr<const CorExtract::FormXObjectMap> forms = doc.get_page_form_xobject_map(page);
    const int page_num = page >= 0 && static_cast<size_t>(page) < doc.page_ids.size()
                             ? doc.page_ids[static_cast<size_t>(page)] : 0;
    RedactResourceReader reader(doc);
    PropertyListLookup properties = [&doc, &reader, page](int owner, const std::string& name) {
        // A form without resources of its own uses those of the page that paints it.
        std::string resources = reader.form_resources(owner);
        if (resources.empty()) resources = CorExtract::find_page_resources(doc, page);
        return reader.dict_of(reader.resource(resources, "Properties", name));
    };
    RedactOptions options;
    options.min_overlap_ratio = min_overlap_ratio;
    options.properties = &properties;
    RedactStats stats;
    options.stats = &stats;
    options.reader = &reader;
    options.resources = CorExtract::find_page_resources(doc, page);
    std::string edited_resources;
    options.edited_resources = &edited_resources;
    const std::string text = refused_as_the_page(page, [&] {
        return rewrite_content_stream(content, Matrix6{1, 0, 0, 1, 0, 0}, user_zones, fonts, forms.get(), &rewritten, 0,
                                      options);
    });
    if (report) {
        if (!edited_resources.empty()) report->page_resources[page] = std::move(edited_resources);
        report->stats.scanned_text_ops += stats.scanned_text_ops;
        report->stats.removed_text_ops += stats.removed_text_ops;
        report->stats.stripped_lists += stats.stripped_lists;
        // The page's own marked content is named by the page object's /StructParents.
        for (const auto& [owner, mcid] : stats.lost_mcids)
            if (owner > 0 || page_num > 0) report->stats.lost_mcids.emplace(owner > 0 ? owner : page_num, mcid);
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

void finish_redaction_report(CorExtract::CorPdfDocument& doc, RedactPageReport& report) {
    strip_structure_text(doc, report.stats.lost_mcids, report.replaced_objects);
    if (report.stats.removed_text_ops > 0 || report.stats.stripped_lists > 0 || report.removed_annotations > 0)
        drop_xfa_form(doc, report.replaced_objects);
    drop_unused_inherited_resources(doc, report);
}

void RedactPagesWorker(CorExtract::CorPdfDocument& doc, std::atomic<size_t>& next_job,
                       const std::vector<RedactPageJob>& jobs, std::mutex& lock, RedactResults& results,
                       float min_overlap_ratio) {
    for (;;) {
        size_t index = next_job.fetch_add(1);
        if (index >= jobs.size()) return;
        const RedactPageJob& job = jobs[index];
        // Each page paints its own copies of what lost glyphs there; numbers come from the one
        // counter of the call.
        RedactPageReport report;
        RewrittenForms copies;
        copies.next_number = results.next_number;
        std::vector<uint8_t> content =
            CorvanE_RedactPage(doc, job.page, job.zones, copies, job.page_matrix ? job.page_matrix->data() : nullptr,
                               min_overlap_ratio, &report);
        std::lock_guard<std::mutex> guard(lock);
        results.copies.merge(copies.copies);
        results.page_contents[job.page] = std::move(content);
        merge_report(results.report, std::move(report));
    }
}

size_t redact_thread_count(size_t jobs, unsigned hardware) {
    size_t n = hardware < 1 ? 4 : hardware;
    return std::min(n, jobs);
}

RedactResults run_redact_jobs(CorExtract::CorPdfDocument& doc, const std::vector<RedactPageJob>& jobs,
                              float min_overlap_ratio) {
    RedactResults results;
    std::atomic<int> next_number{doc.get_max_obj_id() + 1};
    results.next_number = &next_number;
    std::atomic<size_t> next_job{0};
    std::mutex lock;
    const size_t n = redact_thread_count(jobs.size(), std::thread::hardware_concurrency());
    // A job that throws stops the others from taking more; its exception goes to the caller.
    // The threads are the process's kept ones, shared with every other call.
    CorExtract::run_on_kept_workers(static_cast<int>(n) - 1, [&] {
        try {
            RedactPagesWorker(doc, next_job, jobs, lock, results, min_overlap_ratio);
        } catch (...) {
            next_job.store(jobs.size());
            throw;
        }
    });
    results.next_number = nullptr;
    finish_redaction_report(doc, results.report);
    return results;
}

}  // namespace corvane
