/*
 * Turns the bytes of a PDF stream into decoded data, guided by the filter names and parameters in
 * the stream's dictionary text. decode_stream parses /Filter into an ordered chain of stages,
 * collects the parameter texts, and pairs the two lists by index, so both must keep the order of
 * the dictionary. Crypt stages drop out when the document is being decrypted, and what remains
 * goes to apply_filter_chain with the output ceiling. The document pointer may be null: parameters
 * given by reference then fall back to defaults.
 */
#include "document/stream_decoder.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/filters/filter_chain.h"
#include "document/pdf_lexer.h"
#include "document/pdf_name_text.h"
#include "document/security_handler.h"

namespace CorExtract {

namespace {

// NUL is white space to every reader of the file, and ends a name as the key readers take one.
bool ends_name(const std::string& text, size_t i) {
    // The end of the text counts as the end of a name, which is what stops the loop in name_end.
    if (i >= text.size()) return true;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    return c == 0 || is_ascii_space(c) || is_name_terminator(c);
}

size_t name_end(const std::string& text, size_t start) {
    size_t i = start;
    while (!ends_name(text, i)) ++i;
    return i;
}

void append_filter(std::vector<FilterStage>& chain, const std::string& text, size_t start, size_t end) {
    // Escapes are decoded before the abbreviation is looked up, so an abbreviation spelled with
    // escapes still expands. An empty name adds no stage.
    if (end > start) chain.push_back({expand_filter_abbreviation(decode_name_escapes(std::string_view(text).substr(start, end - start))), {}});
}

// /Filter as a name or an array of names; anything else (a reference, for one) means no filters.
std::vector<FilterStage> parse_filter_chain(const std::string& dict) {
    std::vector<FilterStage> chain;
    size_t p = top_level_value(dict, "/Filter");
    if (p >= dict.size()) return chain;
    if (dict[p] == '/') {
        append_filter(chain, dict, p + 1, name_end(dict, p + 1));
    } else if (dict[p] == '[') {
        ++p;
        while (p < dict.size() && dict[p] != ']') {
            if (dict[p] == '/') {
                const size_t end = name_end(dict, p + 1);
                append_filter(chain, dict, p + 1, end);
                // Resumes at the character that ended the name: in "[/A85/Fl]" that is the slash
                // of the next name.
                p = end;
            } else {
                ++p;
            }
        }
    }
    return chain;
}

// "num gen R" at p, read as the object lexers read it; `after` is the index after the "R".
bool read_reference(const std::string& text, size_t p, long& num, size_t& after) {
    const char* s = text.c_str() + p;
    char* first_end = nullptr;
    const long first = cv_strtol(s, &first_end, 10);
    if (first_end == s) return false;
    char* second_end = nullptr;
    cv_strtol(first_end, &second_end, 10);
    // The generation must be present, but its value is not used: "12 0 R" gives num 12.
    if (second_end == first_end) return false;
    const char* r = second_end;
    while (*r != '\0' && is_ascii_space(static_cast<unsigned char>(*r))) ++r;
    if (*r != 'R') return false;
    num = first;
    after = static_cast<size_t>(r - text.c_str()) + 1;
    return true;
}

std::string referenced_parms(long num, CorPdfDocument* doc) {
    // The range check has to come before the narrowing to int. The empty text returned here
    // becomes default parameters in parse_decode_parms.
    if (doc == nullptr || num <= 0 || num > INT_MAX) return {};
    const std::shared_ptr<const CorPdfObject> stored = doc->read_obj_shared(static_cast<int>(num));
    const CorPdfObject& obj = *stored;
    if (!obj.dict.empty()) return obj.dict;
    return extract_first_dict(obj.body);
}

// p must not lie past the end of the text, or std::string::compare throws std::out_of_range.
bool is_null_at(const std::string& text, size_t p) { return text.compare(p, 4, "null") == 0; }

// Gives one text per array element, empty for null, so that positions match those of the filters:
// "[null <</Columns 5>>]" yields an empty text, then the dictionary.
std::vector<std::string> collect_parms_array(const std::string& dict, size_t p, CorPdfDocument* doc) {
    std::vector<std::string> texts;
    while (p < dict.size() && dict[p] != ']') {
        if (is_ascii_space(static_cast<unsigned char>(dict[p]))) {
            ++p;
            continue;
        }
        if (dict.compare(p, 2, "<<") == 0) {
            std::string d;
            size_t end = 0;
            // A dictionary that cannot be cut out gives no index to go on from, so the texts
            // gathered so far are returned.
            if (!extract_dict_at(dict, p, d, &end)) return texts;
            texts.push_back(std::move(d));
            p = end;
            continue;
        }
        if (is_null_at(dict, p)) {
            texts.emplace_back();
            p += 4;
            continue;
        }
        long num = 0;
        size_t after = 0;
        if (read_reference(dict, p, num, after)) {
            texts.push_back(referenced_parms(num, doc));
            p = after;
            continue;
        }
        // Any other token takes one empty slot and runs up to white space or the closing bracket.
        texts.emplace_back();
        while (p < dict.size() && dict[p] != ']' && !is_ascii_space(static_cast<unsigned char>(dict[p]))) ++p;
    }
    return texts;
}

}  // namespace

std::string expand_filter_abbreviation(const std::string& name) {
    if (name == "Fl") return "FlateDecode";
    if (name == "LZW") return "LZWDecode";
    if (name == "AHx") return "ASCIIHexDecode";
    if (name == "A85") return "ASCII85Decode";
    if (name == "RL") return "RunLengthDecode";
    if (name == "CCF") return "CCITTFaxDecode";
    if (name == "DCT") return "DCTDecode";
    return name;
}

StreamDecodeParms parse_decode_parms(const std::string& text) {
    StreamDecodeParms p;
    if (text.empty()) return p;
    p.predictor = parse_int_after_key(text, "/Predictor", 1);
    p.colors = parse_int_after_key(text, "/Colors", 1);
    p.bits_per_component = find_top_level_key(text, "/BPC") != std::string::npos ? parse_int_after_key(text, "/BPC", 8)
                                                                   : parse_int_after_key(text, "/BitsPerComponent", 8);
    p.columns = parse_int_after_key(text, "/Columns", 1);
    p.early_change = parse_int_after_key(text, "/EarlyChange", 1);
    // Values out of range are replaced rather than reported: /Columns 0 becomes 1, /BPC 0 becomes
    // 8.
    if (p.predictor < 1) p.predictor = 1;
    if (p.colors < 1) p.colors = 1;
    if (p.bits_per_component < 1) p.bits_per_component = 8;
    if (p.columns < 1) p.columns = 1;
    if (p.early_change != 0 && p.early_change != 1) p.early_change = 1;
    return p;
}

std::vector<std::string> collect_decode_parms(const std::string& dict, CorPdfDocument* doc) {
    size_t p = top_level_value(dict, "/DecodeParms");
    if (p == std::string::npos) {
        p = top_level_value(dict, "/DP");
        if (p == std::string::npos) return {};
    }
    while (p < dict.size() && (dict[p] == ' ' || dict[p] == '\t' || dict[p] == '\r' || dict[p] == '\n')) ++p;
    if (p >= dict.size()) return {};

    if (dict.compare(p, 2, "<<") == 0) {
        std::string d;
        if (!extract_dict_at(dict, p, d)) return {};
        return {d};
    }
    if (dict[p] == '[') return collect_parms_array(dict, p + 1, doc);
    long num = 0;
    size_t after = 0;
    if (!is_null_at(dict, p) && read_reference(dict, p, num, after)) return {referenced_parms(num, doc)};
    // A null or unreadable value still gives one text, an empty one, so the first filter gets
    // defaults.
    return {std::string()};
}

std::vector<uint8_t> decode_stream(const std::vector<uint8_t>& raw, const std::string& dict, CorPdfDocument* doc) {
    StreamDecodeReport report;
    return decode_stream(raw, dict, doc, kMaxDecodedStreamBytes, report);
}

std::vector<uint8_t> decode_stream(const std::vector<uint8_t>& raw, const std::string& dict, CorPdfDocument* doc,
                                   size_t max_output, StreamDecodeReport& report) {
    report = StreamDecodeReport{};
    const auto unfiltered = [&]() -> std::vector<uint8_t> {
        if (raw.size() <= max_output) return raw;
        report.too_large = true;
        return {};
    };
    std::vector<FilterStage> chain = parse_filter_chain(dict);
    if (chain.empty()) return unfiltered();
    report.filtered = true;
    const std::vector<std::string> texts = collect_decode_parms(dict, doc);
    // Stages beyond the last text keep the parameters they were made with, and surplus texts are
    // ignored.
    for (size_t i = 0; i < chain.size() && i < texts.size(); ++i) chain[i].parms = parse_decode_parms(texts[i]);
    // In a document that is decrypted, a crypt filter was applied when the object was read.
    if (doc && doc->decryption && doc->decryption->active()) {
        // Erasing must wait until the parameters are paired: in [/Crypt /FlateDecode] the second
        // text belongs to Flate, which moves to index 0 here.
        chain.erase(std::remove_if(chain.begin(), chain.end(), [](const FilterStage& s) { return s.name == "Crypt"; }),
                    chain.end());
    }
    // When Crypt was the sole filter the raw bytes are the result, while report.filtered stays
    // true.
    if (chain.empty()) return unfiltered();
    return apply_filter_chain(raw, chain, max_output, &report);
}

bool CorPdfDocument::has_flate_filter(const std::string& dict) {
    // Searches the dictionary text without parsing it, so the full name counts wherever it occurs,
    // nested dictionaries included.
    return dict.find("/FlateDecode") != std::string::npos || dict.find("/Filter /Fl") != std::string::npos ||
           dict.find("/Filter[/Fl") != std::string::npos;
}

}  // namespace CorExtract
