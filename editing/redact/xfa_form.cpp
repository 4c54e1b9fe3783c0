/*
 * Takes the XFA entry out of the interactive form and the rendering flag out of the catalog,
 * recording the changed objects in `replaced`. Objects are read through edited_dict, so edits
 * already entered there are built upon.
 */
#include "editing/redact/xfa_form.h"

#include "editing/redact/dict_entries.h"
#include "editing/redact/edited_objects.h"

namespace corvane {

namespace {

std::string without(const std::string& dict, const char* key) {
    return remove_dict_entries(dict, [key](const DictEntrySpan& e) { return e.key == key; });
}

}  // namespace

void drop_xfa_form(CorExtract::CorPdfDocument& doc, std::map<int, std::string>& replaced) {
    const int root = doc.root_id;
    if (root < 1) return;
    std::string catalog = edited_dict(doc, root, replaced);
    const std::string form_value = dict_entry(catalog, "AcroForm");
    if (form_value.empty()) return;
    // A referenced form gets an entry of its own; an inline one is part of the catalog's text, so
    // the catalog is rewritten instead.
    if (const int form = reference_number(form_value)) {
        const std::string dict = edited_dict(doc, form, replaced);
        if (dict.empty() || dict_entry(dict, "XFA").empty()) return;
        replaced[form] = without(dict, "XFA");
    } else {
        if (dict_entry(form_value, "XFA").empty()) return;
        catalog = replace_dict_value(catalog, "AcroForm", without(form_value, "XFA"));
    }
    if (!dict_entry(catalog, "NeedsRendering").empty()) catalog = without(catalog, "NeedsRendering");
    // An unchanged catalog is not entered.
    if (catalog != edited_dict(doc, root, replaced)) replaced[root] = catalog;
}

}  // namespace corvane
