#include "editing/redact/property_list.h"

#include <cmath>
#include <cstdlib>

#include "editing/redact/dict_entries.h"

namespace corvane {

namespace {

bool is_text_key(const std::string& key) { return key == "ActualText" || key == "Alt" || key == "E"; }

}  // namespace

PropertyListFacts read_property_list(const std::string& dict_text) {
    PropertyListFacts facts;
    bool complete = false;
    for (const DictEntrySpan& e : dict_entry_spans(dict_text, &complete)) {
        if (is_text_key(e.key)) facts.has_text_entries = true;
        if (e.key != "MCID") continue;
        std::string v(e.value(dict_text));
        char* stop = nullptr;
        long n = std::strtol(v.c_str(), &stop, 10);
        if (stop && *stop == '\0' && !v.empty() && n >= 0 && n <= 2147483647L) facts.mcid = static_cast<int>(n);
    }
    // The entries past one the walk cannot delimit (a brace, a stray bracket) may hold text that a
    // reader takes all the same: ours finds /ActualText after them. Such a list is written again
    // without them, as one that holds text.
    if (!complete && dict_text.find("<<") != std::string::npos) facts.has_text_entries = true;
    return facts;
}

std::string without_text_entries(const std::string& dict_text, bool drop_references) {
    // Only the entries that were read are kept: whatever the walk could not read might hold the text.
    std::string out = "<<";
    for (const DictEntrySpan& e : dict_entry_spans(dict_text)) {
        if (is_text_key(e.key) || (drop_references && reference_number(e.value(dict_text)) > 0)) continue;
        out.push_back(' ');
        out.append(dict_text, e.key_start, e.value_end - e.key_start);
    }
    out += " >>";
    return out;
}

}  // namespace corvane
