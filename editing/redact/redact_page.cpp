#include "editing/redact/redact_page.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <optional>

#include "document/kept_workers.h"
#include "editing/redact/annotations_in_zones.h"
#include "editing/redact/dict_entries.h"
#include "editing/redact/named_property_lists.h"
#include "editing/redact/structure_text.h"
#include "layout/form_xobject.h"
#include "layout/page_matrix.h"
#include "layout/page_resources.h"
#include "layout/pdf_value_reader.h"
#include "layout/xobject_resources.h"

namespace corvane {

namespace {

std::string entry_of(const std::string& dict, const std::string& key) {
    for (const DictEntrySpan& e : dict_entry_spans(dict))
        if (e.key == key) return std::string(e.value(dict));
    return {};
}

std::string dict_of_value(CorExtract::CorPdfDocument& doc, const std::string& value) {
    if (int n = reference_number(value)) return doc.read_obj_shared(n)->dict;
    return value.rfind("<<", 0) == 0 ? value : std::string();
}

// The named property list in a resource dictionary's /Properties.
std::string property_list_in(CorExtract::CorPdfDocument& doc, const std::string& resources, const std::string& name) {
    if (resources.empty()) return {};
    const std::string properties = dict_of_value(doc, entry_of(resources, "Properties"));
    return properties.empty() ? std::string() : dict_of_value(doc, entry_of(properties, name));
}

// Adds one page's report to the sum.
void merge_report(RedactPageReport& into, RedactPageReport&& from) {
    into.stats.scanned_text_ops += from.stats.scanned_text_ops;
    into.stats.removed_text_ops += from.stats.removed_text_ops;
    into.stats.lost_mcids.merge(from.stats.lost_mcids);
    into.stats.lost_named_lists.merge(from.stats.lost_named_lists);
    into.stats.kept_named_lists.merge(from.stats.kept_named_lists);
    into.removed_annotations += from.removed_annotations;
    for (auto& [num, text] : from.replaced_objects) into.replaced_objects[num] = std::move(text);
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

std::vector<uint8_t> CorvanE_RedactPage(CorExtract::CorPdfDocument& doc, int page,
                                        const std::vector<CorRedactZone_TopDown>& zones, RewrittenForms& rewritten,
                                        const float* page_matrix, float min_overlap_ratio, RedactPageReport* report) {
    check_zones_finite(page, zones);
    CorExtract::PageGeometry geometry = doc.get_page_geometry(page);
    std::vector<RedactRect> user_zones = zones_to_user_space(geometry, zones, page_matrix);
    if (report) {
        AnnotationRemoval annotations = remove_annotations_in_zones(doc, page, user_zones);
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
    PropertyListLookup properties = [&doc, page](int owner, const std::string& name) {
        if (owner > 0) {
            // A form without resources of its own uses those of the page that paints it.
            std::string resources =
                CorExtract::form_resources_text(doc, CorExtract::xobject_dict_of(doc.read_obj(owner)));
            if (!resources.empty()) return property_list_in(doc, resources, name);
        }
        return property_list_in(doc, CorExtract::find_page_resources(doc, page), name);
    };
    RedactOptions options;
    options.min_overlap_ratio = min_overlap_ratio;
    options.properties = &properties;
    RedactStats stats;
    options.stats = &stats;
    std::string text = rewrite_content_stream(content, Matrix6{1, 0, 0, 1, 0, 0}, user_zones, fonts, forms.get(),
                                              &rewritten, 0, options);
    if (report) {
        report->stats.scanned_text_ops += stats.scanned_text_ops;
        report->stats.removed_text_ops += stats.removed_text_ops;
        // The page's own marked content is named by the page object's /StructParents.
        for (const auto& [owner, mcid] : stats.lost_mcids)
            if (owner > 0 || page_num > 0) report->stats.lost_mcids.emplace(owner > 0 ? owner : page_num, mcid);
        for (const auto& [owner, name] : stats.lost_named_lists)
            if (owner > 0 || page_num > 0) report->stats.lost_named_lists.emplace(owner > 0 ? owner : page_num, name);
        for (const auto& [owner, name] : stats.kept_named_lists)
            if (owner > 0 || page_num > 0) report->stats.kept_named_lists.emplace(owner > 0 ? owner : page_num, name);
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

void finish_redaction_report(CorExtract::CorPdfDocument& doc, RedactPageReport& report) {
    strip_structure_text(doc, report.stats.lost_mcids, report.replaced_objects);
    strip_unshared_property_lists(doc, report.stats.lost_named_lists, report.stats.kept_named_lists,
                                  report.replaced_objects);
}

void RedactPagesWorker(CorExtract::CorPdfDocument& doc, std::atomic<size_t>& next_job,
                       const std::vector<RedactPageJob>& jobs, std::mutex& lock, RedactResults& results,
                       float min_overlap_ratio) {
    for (;;) {
        size_t index = next_job.fetch_add(1);
        if (index >= jobs.size()) return;
        const RedactPageJob& job = jobs[index];
        // Forms go straight into the shared map under its own lock, so pages that draw the same
        // form add their removals up instead of the last job's version winning.
        RedactPageReport report;
        std::vector<uint8_t> content =
            CorvanE_RedactPage(doc, job.page, job.zones, results.forms, job.page_matrix ? job.page_matrix->data() : nullptr,
                               min_overlap_ratio, &report);
        std::lock_guard<std::mutex> guard(lock);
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
    std::recursive_mutex forms_lock;
    results.forms.lock = &forms_lock;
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
    results.forms.lock = nullptr;
    finish_redaction_report(doc, results.report);
    return results;
}

}  // namespace corvane
