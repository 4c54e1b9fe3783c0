#include "editing/redact/annotations_in_zones.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "document/dict_text.h"
#include "editing/redact/dict_entries.h"
#include "editing/redact/edited_objects.h"
#include "layout/pdf_value_reader.h"

namespace corvane {

namespace {

struct Annotation {
    std::string element;  // as written in /Annots
    int number = 0;       // its object number, 0 when written inline
    std::string dict;
};

// The dictionary or array a value text stands for: itself, or the referenced object's.
std::string resolve(CorExtract::CorPdfDocument& doc, std::string_view value, bool array) {
    if (int n = reference_number(value)) {
        CorExtract::CorPdfObject obj = doc.read_obj(n);
        return array ? obj.body : obj.dict;
    }
    return std::string(value);
}

bool overlaps_a_zone(const std::vector<float>& rect, const std::vector<RedactRect>& zones) {
    if (rect.size() < 4) return false;
    for (float v : rect)
        if (!std::isfinite(v)) return false;
    const float x0 = std::min(rect[0], rect[2]), x1 = std::max(rect[0], rect[2]);
    const float y0 = std::min(rect[1], rect[3]), y1 = std::max(rect[1], rect[3]);
    // A flat rectangle still marks a place: touching it counts. Otherwise the areas must share
    // more than an edge.
    const bool flat = x0 == x1 || y0 == y1;
    for (const RedactRect& z : zones) {
        const float w = std::min(x1, z.x1) - std::max(x0, z.x0);
        const float h = std::min(y1, z.y1) - std::max(y0, z.y0);
        if (flat ? (w >= 0 && h >= 0) : (w > 0 && h > 0)) return true;
    }
    return false;
}

// The value of `key` in a dictionary whose entries decide what the redaction removes (its last
// entry, where it stands twice). One whose entries the walk cannot all read (a brace, a stray
// bracket, a string that never closes) while the key stands past what the walk read may hold the
// entry, or a later one, where other readers find it: it is refused rather than read otherwise.
std::string deciding_entry(const std::string& dict, const std::string& key, const std::string& what) {
    bool complete = false;
    const DictEntrySpan* last = nullptr;  // a key written twice reads as its last entry
    const std::vector<DictEntrySpan> spans = dict_entry_spans(dict, &complete);
    for (const DictEntrySpan& e : spans)
        if (e.key == key) last = &e;
    const size_t read_up_to = spans.empty() ? 0 : spans.back().value_end;
    if (!complete && CorExtract::find_whole_key(dict.substr(read_up_to), "/" + key) != std::string::npos)
        throw std::runtime_error(what + " cannot be read whole, and its /" + key + " may stand past what can");
    return last ? std::string(last->value(dict)) : std::string();
}

constexpr int kMaxFieldSteps = 64;  // field-tree levels walked up for an inherited value

// A widget shows its field's value: the field that holds it (the widget's parent or the nearest
// ancestor with a value, values being inherited) loses /V and /DV when the widget goes.
void drop_field_value(CorExtract::CorPdfDocument& doc, int field, std::map<int, std::string>& replaced) {
    std::set<int> seen;
    for (int steps = 0; field > 0 && steps < kMaxFieldSteps && seen.insert(field).second; ++steps) {
        const std::string dict = edited_dict(doc, field, replaced);
        if (dict.empty()) return;
        // Both looked up before either decides: a /DV past what the walk reads refuses the
        // redaction even where the /V before it was found.
        const std::string what = "the form field (object " + std::to_string(field) + ")";
        const bool has_value = !deciding_entry(dict, "V", what).empty();
        const bool has_default = !deciding_entry(dict, "DV", what).empty();
        if (has_value || has_default) {
            replaced[field] = remove_dict_entries(dict, [](const DictEntrySpan& e) { return e.key == "V" || e.key == "DV"; });
            return;
        }
        field = reference_number(dict_entry(dict, "Parent"));
    }
}

}  // namespace

AnnotationRemoval remove_annotations_in_zones(CorExtract::CorPdfDocument& doc, int page_index,
                                              const std::vector<RedactRect>& zones) {
    AnnotationRemoval out;
    if (zones.empty() || page_index < 0 || static_cast<size_t>(page_index) >= doc.page_ids.size()) return out;
    const int page_num = doc.page_ids[static_cast<size_t>(page_index)];
    const CorExtract::CorPdfObject page = doc.read_obj(page_num);
    const std::string annots_value = deciding_entry(
        page.dict, "Annots", "the dictionary of page " + std::to_string(page_index) + " (object " + std::to_string(page_num) + ")");
    if (annots_value.empty()) return out;
    const int array_num = reference_number(annots_value);
    const std::string array = resolve(doc, annots_value, true);

    std::vector<Annotation> annotations;
    for (std::string& element : CorExtract::split_array_elements(array)) {
        Annotation a;
        a.number = reference_number(element);
        a.dict = resolve(doc, element, false);
        a.element = std::move(element);
        annotations.push_back(std::move(a));
    }
    std::vector<bool> gone(annotations.size(), false);
    std::set<int> gone_numbers, popups;
    for (size_t i = 0; i < annotations.size(); ++i) {
        if (deciding_entry(annotations[i].dict, "Rect", "an annotation of page " + std::to_string(page_index)).empty())
            continue;
        // Its numbers as the reader takes them: an array behind a reference, numbers behind
        // references too ("[7 0 R 600 92 620]" places the note as every reader does).
        std::string rect;
        if (!CorExtract::resolve_number_array_after_key(doc, annotations[i].dict, "/Rect", rect)) continue;
        if (!overlaps_a_zone(CorExtract::parse_float_array(rect), zones)) continue;
        gone[i] = true;
        if (annotations[i].number) gone_numbers.insert(annotations[i].number);
        if (int popup = reference_number(dict_entry(annotations[i].dict, "Popup"))) popups.insert(popup);
    }
    if (gone_numbers.empty() && std::find(gone.begin(), gone.end(), true) == gone.end()) return out;
    // A pop-up shows its parent's /Contents: it goes when its parent does, whichever side names the other.
    for (size_t i = 0; i < annotations.size(); ++i) {
        if (gone[i]) continue;
        const Annotation& a = annotations[i];
        if ((a.number && popups.count(a.number)) || gone_numbers.count(reference_number(dict_entry(a.dict, "Parent"))))
            gone[i] = true;
    }

    std::string kept = "[";
    for (size_t i = 0; i < annotations.size(); ++i) {
        if (gone[i]) {
            ++out.removed;
            // Other places may name the annotation too (a structure element's object reference,
            // the form fields of a widget, a pop-up's parent): it becomes null, so nothing reaches
            // its /Contents or appearance any more.
            if (annotations[i].number) out.replaced[annotations[i].number] = "null";
            continue;
        }
        if (kept.size() > 1) kept.push_back(' ');
        kept += annotations[i].element;
    }
    kept.push_back(']');
    for (size_t i = 0; i < annotations.size(); ++i)
        if (gone[i]) drop_field_value(doc, reference_number(dict_entry(annotations[i].dict, "Parent")), out.replaced);
    if (array_num > 0) {
        out.replaced[array_num] = kept;
    } else {
        out.replaced[page_num] = replace_dict_value(page.dict, "Annots", kept);
    }
    return out;
}

}  // namespace corvane
