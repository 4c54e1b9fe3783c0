#include "editing/redact/dict_entries.h"

#include <stdexcept>

#include "document/dict_text.h"
#include "document/pdf_lexer.h"
#include "document/pdf_value_walk.h"

namespace corvane {

// A name spelt with #xx escapes is the same name to every reader: "/Actual#54ext" is ActualText.
std::string decode_name(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size()) {
            int hi = CorExtract::hex_digit_value(static_cast<unsigned char>(raw[i + 1]));
            int lo = CorExtract::hex_digit_value(static_cast<unsigned char>(raw[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(raw[i]);
    }
    return out;
}

std::vector<DictEntrySpan> dict_entry_spans(const std::string& text, bool* complete) {
    std::vector<DictEntrySpan> out;
    if (complete) *complete = false;
    const size_t open = text.find("<<");
    if (open == std::string::npos) return out;
    // The reader's keys: whatever the reader takes for an entry of this dictionary is what is
    // read, replaced or removed here, stray tokens between entries stepped over as it does.
    bool closed = false;
    const std::string_view dict = std::string_view(text).substr(open);
    for (const CorExtract::TopLevelKey& k : CorExtract::top_level_keys(dict, &closed)) {
        DictEntrySpan e;
        e.key_start = open + k.key_start;
        e.key = decode_name(text.substr(e.key_start + 1, k.key_end - k.key_start - 1));
        e.value_start = open + k.value_start;
        if (e.value_start >= text.size() || text[e.value_start] == '>') return out;  // a key without a value
        // "n g R" is one value, "/" alone the empty name; a value the entry readers cannot
        // delimit (a brace) ends the walk.
        const size_t end =
            CorExtract::pdf_value_walk(text, e.value_start, text.size(), {.reference_whole = true, .strict_tokens = true});
        if (end == std::string::npos) return out;
        e.value_end = end;
        out.push_back(std::move(e));
    }
    if (complete) *complete = closed;
    return out;
}

std::string dict_entry(const std::string& text, const std::string& key) {
    std::string value;
    for (const DictEntrySpan& e : dict_entry_spans(text))
        if (e.key == key) value = e.value(text);
    return value;
}

namespace {

// The text with the value of the last entry `key` among `spans` replaced and the entries of the
// same key before it removed (a key written twice reads as its last entry: the first, left as it
// was, would keep naming what the edit replaces). Unchanged when there is none.
bool replace_last_entry(const std::string& text, const std::vector<DictEntrySpan>& spans, const std::string& key,
                        const std::string& value, std::string& out) {
    const DictEntrySpan* last = nullptr;
    for (const DictEntrySpan& e : spans)
        if (e.key == key) last = &e;
    if (!last) return false;
    out.clear();
    size_t at = 0;
    for (const DictEntrySpan& e : spans) {
        if (e.key != key) continue;
        if (&e == last) {
            out.append(text, at, e.value_start - at);
            out += value;
        } else {
            out.append(text, at, e.key_start - at);
        }
        at = e.value_end;
    }
    out.append(text, at, std::string::npos);
    return true;
}

}  // namespace

std::string replace_dict_value(const std::string& text, const std::string& key, const std::string& value) {
    std::string out;
    return replace_last_entry(text, dict_entry_spans(text), key, value, out) ? out : text;
}

// A name as written in a file: bytes that would end it or are not printable as #xx.
std::string written_name(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "/";
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7F || c == '#' || CorExtract::is_pdf_delimiter(static_cast<char>(c))) {
            out.push_back('#');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string set_dict_value(const std::string& text, const std::string& key, const std::string& value) {
    bool complete = false;
    std::vector<DictEntrySpan> spans = dict_entry_spans(text, &complete);
    std::string out;
    if (replace_last_entry(text, spans, key, value, out)) return out;
    if (!complete) {
        // Left as it was, the dictionary would keep what the edit was to replace.
        throw std::runtime_error("a dictionary whose entries cannot all be read cannot be given " + written_name(key));
    }
    size_t close = spans.empty() ? text.find("<<") + 2 : spans.back().value_end;
    CorExtract::skip_ascii_space_and_comments(text, close, text.size());
    return text.substr(0, close) + " " + written_name(key) + " " + value + " " + text.substr(close);
}

std::string remove_dict_entries(const std::string& text, const std::function<bool(const DictEntrySpan&)>& drop) {
    std::string out;
    size_t at = 0;
    for (const DictEntrySpan& e : dict_entry_spans(text)) {
        if (!drop(e)) continue;
        out.append(text, at, e.key_start - at);
        at = e.value_end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

int reference_number(std::string_view value) {
    std::string v(value);
    int num = 0, gen = 0;
    if (!CorExtract::cv_parse_obj_ref(v.c_str(), num, gen) || num < 1) return 0;
    return v.empty() || v.back() != 'R' ? 0 : num;
}

}  // namespace corvane
