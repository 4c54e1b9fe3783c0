#include "fonts/page_font_widths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/shared_apart.h"
#include "document/dict_text.h"
#include "document/file_layout_object.h"
#include "document/pdf_value_walk.h"
#include "fonts/font_dict_lookup.h"
#include "fonts/font_name_rules.h"
#include "fonts/font_value_cache.h"
#include "fonts/font_value_memo.h"
#include "fonts/freetype_widths.h"
#include "fonts/predefined_cmap.h"

namespace CorExtract {

namespace {

// Tokens of /W and /W2 arrays: "[", "]" and signed runs of digits and '.'; other characters fall
// away one at a time (the "R" of a reference, names).
std::vector<std::string_view> width_tokens(const std::string& text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_ascii_space(c)) {
            ++i;
        } else if (c == '[' || c == ']') {
            out.emplace_back(text.data() + i, 1);
            ++i;
        } else if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            size_t start = i;
            if (c == '+' || c == '-') ++i;
            while (i < text.size() && (text[i] == '.' || (text[i] >= '0' && text[i] <= '9'))) ++i;
            out.emplace_back(text.data() + start, i - start);
        } else {
            ++i;
        }
    }
    return out;
}

// Decimal integer of a token, read wide and saturated so absurd CIDs stay comparable.
long long token_integer(std::string_view tok) {
    size_t i = 0;
    bool negative = false;
    if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) negative = tok[i++] == '-';
    long long v = 0;
    for (; i < tok.size() && tok[i] >= '0' && tok[i] <= '9'; ++i)
        if (v < (1LL << 40)) v = v * 10 + (tok[i] - '0');
    return negative ? -v : v;
}

double token_number(std::string_view tok) {
    std::string s(tok);
    const char* end = nullptr;
    double v = parse_pdf_number(s.c_str(), &end);
    return std::isfinite(v) ? v : 0.0;
}

bool is_bracket(std::string_view tok) { return tok == "[" || tok == "]"; }

bool cid_in_range(long long cid) { return cid >= 0 && cid <= kMaxCidKey; }

// Numbers of the /Widths array (or the /FontMatrix array) between its first '[' and last ']',
// until fn returns false. The walk stops at something that is no number (a null where a
// reference named nothing); with `step_over_others`, such an element is passed on as NaN instead,
// and the walk stops only at the end.
template <typename Fn>
void for_each_array_number(const std::string& array, Fn&& fn, bool step_over_others = false) {
    size_t open = array.find('[');
    size_t close = array.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return;
    size_t pos = open + 1;
    const char* base = array.c_str();
    while (true) {
        while (pos < close && is_ascii_space(static_cast<unsigned char>(array[pos]))) ++pos;
        if (pos >= close) return;
        if (step_over_others && array[pos] == '%') {
            while (pos < close && array[pos] != '\r' && array[pos] != '\n') ++pos;
            continue;
        }
        const char* end = nullptr;
        double v = parse_pdf_number(base + pos, &end);
        if (!end || end == base + pos) {
            if (!step_over_others) return;
            const size_t next = pdf_value_walk(array, pos, close, {.reference_whole = true, .step_over_strays = true});
            if (next == std::string::npos || next <= pos) return;
            pos = next;
            v = std::numeric_limits<double>::quiet_NaN();
        } else {
            pos = static_cast<size_t>(end - base);
        }
        if (!fn(v)) return;
    }
}

float type3_scale(CorPdfDocument& doc, const std::string& dict) {
    std::string array;
    if (!resolve_array_after_key(doc, dict, "/FontMatrix", array)) return 1.0f;
    float h = 1.0f;
    for_each_array_number(array, [&](double v) {
        if (std::isfinite(v) && std::isfinite(static_cast<float>(v))) h = static_cast<float>(v);
        return false;
    });
    return h;
}

const float kHelveticaWidths[95] = {
    0.278f, 0.278f, 0.355f, 0.556f, 0.556f, 0.889f, 0.667f, 0.191f, 0.333f, 0.333f, 0.389f, 0.584f, 0.278f, 0.333f,
    0.278f, 0.278f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.556f, 0.278f, 0.278f,
    0.584f, 0.584f, 0.584f, 0.556f, 0.730f, 0.667f, 0.667f, 0.722f, 0.722f, 0.667f, 0.611f, 0.778f, 0.722f, 0.278f,
    0.500f, 0.667f, 0.556f, 0.833f, 0.722f, 0.778f, 0.667f, 0.778f, 0.722f, 0.667f, 0.611f, 0.722f, 0.667f, 0.944f,
    0.667f, 0.667f, 0.611f, 0.278f, 0.278f, 0.278f, 0.469f, 0.556f, 0.222f, 0.556f, 0.556f, 0.500f, 0.556f, 0.556f,
    0.278f, 0.556f, 0.556f, 0.222f, 0.222f, 0.500f, 0.222f, 0.833f, 0.556f, 0.556f, 0.556f, 0.556f, 0.333f, 0.500f,
    0.278f, 0.556f, 0.500f, 0.722f, 0.500f, 0.500f, 0.500f, 0.334f, 0.260f, 0.334f, 0.584f};

float times_width(unsigned code) {
    switch (code) {
        case 32: case 39: case 44: case 46: case 58: case 59: return 0.25f;
        case 33: return 0.333f;
        case 73: return 0.333f;
        case 77: return 0.889f;
        case 87: return 0.944f;
        case 105: case 108: return 0.278f;
        case 109: return 0.778f;
        case 119: return 0.722f;
        default: break;
    }
    if (code >= 48 && code <= 57) return 0.5f;
    if (code >= 65 && code <= 90) return 0.667f;
    if (code >= 97 && code <= 122) return 0.444f;
    return 0.5f;
}

}  // namespace

void parse_cid_widths(const std::string& w_array_text, FontWidthMap& widths) {
    const std::vector<std::string_view> t = width_tokens(w_array_text);
    size_t i = 0;
    while (i < t.size()) {
        if (is_bracket(t[i])) {
            ++i;
            continue;
        }
        long long c = token_integer(t[i]);
        if (i + 1 >= t.size()) break;
        if (t[i + 1] == "[") {
            size_t j = i + 2;
            int depth = 0;  // brackets nested in the list are skipped, up to the matching "]"
            for (; j < t.size(); ++j) {
                if (t[j] == "[") {
                    ++depth;
                    continue;
                }
                if (t[j] == "]") {
                    if (depth-- == 0) break;
                    continue;
                }
                if (cid_in_range(c)) widths[static_cast<int>(c)] = static_cast<float>(token_number(t[j]) / 1000.0);
                ++c;
            }
            i = j + 1;
            continue;
        }
        if (i + 2 >= t.size()) break;
        // A bracket is never read as a number: the entry is broken, the walk goes on after it.
        if (is_bracket(t[i + 1]) || is_bracket(t[i + 2])) {
            ++i;
            continue;
        }
        long long last = token_integer(t[i + 1]);
        float w = static_cast<float>(token_number(t[i + 2]) / 1000.0);
        long long lo = std::max(std::min(c, last), 0LL), hi = std::min(std::max(c, last), kMaxCidKey);
        for (long long k = lo; k <= hi; ++k) widths[static_cast<int>(k)] = w;
        i += 3;
    }
}

void parse_cid_w2_array(const std::string& w2_array_text, std::unordered_map<int, CorW2Metrics>& out) {
    const std::vector<std::string_view> t = width_tokens(w2_array_text);
    auto metric = [&](size_t k) { return static_cast<float>(std::strtod(std::string(t[k]).c_str(), nullptr) / 1000.0); };
    size_t k = 0;
    while (k < t.size()) {
        if (is_bracket(t[k])) {
            ++k;
            continue;
        }
        if (k + 1 < t.size() && t[k + 1] == "[") {
            long long c = token_integer(t[k]);
            size_t j = k + 2;
            while (j + 2 < t.size() && !is_bracket(t[j]) && !is_bracket(t[j + 1]) && !is_bracket(t[j + 2])) {
                if (cid_in_range(c)) out[static_cast<int>(c)] = {metric(j), metric(j + 1), metric(j + 2)};
                ++c;
                j += 3;
            }
            if (j < t.size() && t[j] == "]") ++j;
            k = j;
        } else if (k + 4 < t.size() && !is_bracket(t[k + 1]) && !is_bracket(t[k + 2]) && !is_bracket(t[k + 3]) &&
                   !is_bracket(t[k + 4])) {
            long long first = token_integer(t[k]), last = token_integer(t[k + 1]);
            CorW2Metrics m{metric(k + 2), metric(k + 3), metric(k + 4)};
            if (first <= last) {
                for (long long c = std::max(first, 0LL); c <= std::min(last, kMaxCidKey); ++c) out[static_cast<int>(c)] = m;
            }
            k += 5;
        } else {
            ++k;
        }
    }
}

float fallback_glyph_width(const char* base_name, size_t length, unsigned code) {
    const std::string n = lower_base_name(std::string(base_name ? base_name : "", base_name ? length : 0));
    auto has = [&](const char* w) { return n.find(w) != std::string::npos; };
    if (has("courier")) return 0.6f;
    const bool times = has("times");
    const bool symbolic = has("symbol") || has("zapfdingbats");
    if (code > 255) return (times || symbolic) ? 0.5f : 0.55f;
    if (times) return times_width(code);
    if (symbolic) return 0.5f;
    if (code < 32 || code == 127) return 0.278f;
    if (code > 127) return 0.0f;
    return kHelveticaWidths[code - 32];
}

bool CorPdfDocument::is_type0_font_dict(const std::string& dict) {
    if (parse_name_after_key(dict, "/Subtype") == "Type0") return true;
    for (const char* s : {"/Subtype /Type0", "/Subtype/Type0", "/Encoding /Identity-H", "/Encoding/Identity-H"})
        if (dict.find(s) != std::string::npos) return true;
    return false;
}

namespace {

// A CID-keyed map re-keyed by the codes that map to those CIDs; negative keys (defaults and
// flags) stay as they are.
template <typename Map>
Map cid_keyed_to_codes(const Map& by_cid, const std::unordered_map<uint32_t, uint32_t>& code_cids) {
    Map out;
    for (const auto& [key, value] : by_cid)
        if (key < 0) out.emplace(key, value);
    if (by_cid.empty()) return out;
    for (const auto& [code, cid] : code_cids) {
        auto hit = by_cid.find(static_cast<int>(cid));
        if (hit != by_cid.end()) out.emplace(static_cast<int>(code), hit->second);
    }
    return out;
}

}  // namespace

FontWidths build_font_width_map(CorPdfDocument& doc, int font_num, std::shared_ptr<const FontW2Map>& w2) {
    const CorPdfObject font = doc.read_obj(font_num);
    const std::string& d = font.dict;
    const std::string subtype = parse_name_after_key(d, "/Subtype");
    const bool type3 = is_type3_font_subtype(subtype);
    const float h = type3 ? type3_scale(doc, d) : 1.0f;
    const std::string base = normalize_base_font_name(parse_name_after_key(d, "/BaseFont"));

    std::string descendant_dict;
    if (subtype == "Type0") {
        int id = first_descendant_font_id(doc, d);
        if (id > 0) descendant_dict = doc.read_obj_shared(id)->dict;
    }
    const std::string descriptor = font_descriptor_text(doc, d, subtype == "Type0" ? &descendant_dict : nullptr);
    float g = -1.0f;
    if (!descriptor.empty()) {
        double m = resolve_number_after_key(doc, descriptor, "/MissingWidth", -1);
        if (m > 0) g = static_cast<float>(m / 1000.0);
    }

    FontWidthMap w;
    std::shared_ptr<MeasuredWidths> measured;
    BuiltinWidthRange builtin;
    WidthsArrayReach reach;
    FontWidths::Measures measures = FontWidths::Measures::kFillWidths;
    if (CorPdfDocument::is_type0_font_dict(d)) {
        const int id = first_descendant_font_id(doc, d);
        // A reference to no object (or to an object stream) is null: such a descendant reads as
        // [null] does, with no CIDFont defaults (a rewritten file writes it as null).
        const std::string dd = referenced_dictionary(doc, id);
        if (!dd.empty()) {
            // The short width keys are read as the dictionary's own keys: by first occurrence
            // alone, "/W" would match inside a subset name such as "/BaseFont /WQGKRI+Garamond"
            // and "/DW" inside "/DW2"; as whole keys anywhere, inside a string, where a rewrite of
            // the font (which keeps its keys as the other readers do) does not keep them.
            auto from_key = [&dd](std::string_view key) {
                size_t p = find_top_level_key(dd, key);
                return p == std::string::npos ? std::string() : dd.substr(p);
            };
            w[kWidthKeyDefault] = static_cast<float>(resolve_number_after_key(doc, from_key("/DW"), "/DW", 1000) / 1000.0);
            std::string array;
            if (resolve_number_array_after_key(doc, from_key("/W"), "/W", array)) parse_cid_widths(array, w);
            std::string w2_array;
            FontW2Map metrics;
            if (resolve_number_array_after_key(doc, from_key("/W2"), "/W2", w2_array)) parse_cid_w2_array(w2_array, metrics);
            // /DW2 [vy w1y]: the vertical step of the CIDs /W2 leaves out (each stands half its
            // own width to the left, as without it; the vx kept here is the default's).
            if (resolve_number_array_after_key(doc, from_key("/DW2"), "/DW2", w2_array)) {
                std::vector<double> dw2;
                for_each_array_number(w2_array, [&](double v) {
                    dw2.push_back(v);
                    return dw2.size() < 2;
                });
                if (dw2.size() == 2 && std::isfinite(dw2[0]) && std::isfinite(dw2[1]))
                    metrics[kWidthKeyDefault] = {static_cast<float>(dw2[1] / 1000.0), w[kWidthKeyDefault] * 0.5f,
                                                 static_cast<float>(dw2[0] / 1000.0)};
            }
            // /W and /W2 are by CID, the text is read by code: through a predefined CMap the two differ.
            if (const PredefinedCMapRecord* cmap = find_predefined_cmap(parse_name_after_key(d, "/Encoding"))) {
                const auto& cids = predefined_cmap_cids(*cmap);
                w = cid_keyed_to_codes(w, cids);
                metrics = cid_keyed_to_codes(metrics, cids);
            }
            if (!metrics.empty()) w2 = make_shared_apart(std::move(metrics));
        }
        if (!w.count(kWidthKeyDefault) && g > 0) w[kWidthKeyDefault] = g;
        // A CID without a /W entry is drawn /DW wide (1000 without one), whatever its glyph's own
        // advance, as the renderers draw it: measuring the program placed what follows elsewhere
        // than it is seen. The program only tells how far its glyphs reach as drawn.
        if (subtype == "Type0") {
            measured = MeasuredWidths::of_composite_font(doc, font, font_unicode_value(doc, font_num));
            measures = FontWidths::Measures::kDrawnOnly;
        } else {
            measured = MeasuredWidths::of_simple_font(doc, font, font_unicode_value(doc, font_num));
        }
    } else if (type3) {
        long long first = parse_strtol_after_key(d, "/FirstChar");
        long long last = parse_strtol_after_key(d, "/LastChar");
        if (last > 255 || first > last || first < 0) first = last = 0;
        std::string array;
        if (resolve_number_array_after_key(doc, d, "/Widths", array)) {
            long long code = first;
            for_each_array_number(array, [&](double v) {
                w[static_cast<int>(code)] = scale_type3_width(static_cast<float>(v), h);
                return ++code <= last;
            });
        }
        if (!w.count(kWidthKeyDefault)) w[kWidthKeyDefault] = 0.0f;
        return FontWidths(std::move(w), nullptr, {}, {}, FontWidths::Measures::kProcedures);
    } else {
        // The range as the renderers read it: numbers or references to numbers, /FirstChar 0 and
        // /LastChar 255 when absent.
        auto code_after_key = [&](const char* key, double def) {
            const double v = resolve_number_after_key(doc, d, key, def);
            return static_cast<long long>(std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : def);
        };
        const long long first = code_after_key("/FirstChar", 0);
        const long long last = code_after_key("/LastChar", 255);
        if (!w.count(kWidthKeyDefault) && g > 0) w[kWidthKeyDefault] = g;
        std::string array;
        if (first >= 0 && resolve_number_array_after_key(doc, d, "/Widths", array)) {
            // Every code of the array's range is drawn with its entry: an entry of 0 with no
            // advance, one that is no number (null, a name) with the default, as the codes the
            // array does not reach (a range past 255 or ending before it starts reaches none). A
            // negative one is left to the program's width: PDFium draws it as a width of
            // millions, poppler backwards.
            const float missing = g > 0 ? g : 0.0f;
            long long code = first;
            if (code <= last) {
                for_each_array_number(
                    array,
                    [&](double v) {
                        const float width = static_cast<float>(v / 1000.0);
                        if (std::isnan(v)) {
                            w[static_cast<int>(code)] = missing;
                            if (missing != 0.0f && code <= 255) reach.disputed.set(static_cast<size_t>(code));
                        } else if (width >= 0) {
                            w[static_cast<int>(code)] = width;
                        } else if (code <= 255) {
                            reach.disputed.set(static_cast<size_t>(code));
                        }
                        return ++code <= last;
                    },
                    true);
            }
            const int reach_first = static_cast<int>(std::min<long long>(first, 256));
            reach.read = true;
            reach.first = reach_first;
            reach.end = std::max(reach_first, static_cast<int>(std::min<long long>(code, 256)));
            if (to_lower_ascii(base).find("courier") != std::string::npos && missing != 0.6f)
                for (int c = 0; c < 256; ++c)
                    if (reach.outside(c)) reach.disputed.set(static_cast<size_t>(c));
            // An empty array: PDFium draws every code from /FirstChar on with 0, poppler with the
            // default.
            if (code == first && missing != 0.0f)
                for (long long c = first; c < 256; ++c) reach.disputed.set(static_cast<size_t>(c));
        }
        // Without /Widths, a font with a program is drawn by PDFium at its program's advances and
        // by poppler at a standard font's widths (by its name, or by its flags); without a
        // program either, a name the readers do not all take for a standard font is drawn at the
        // widths of each one's own substitute.
        if (!reach.read) {
            const double flags = descriptor.empty() ? -1 : resolve_number_after_key(doc, descriptor, "/Flags", 0);
            if (names_font_program(descriptor) ||
                !readers_agree_on_widths_by_name(base, subtype,
                                                 flags >= 0 && flags < 4294967296.0 ? static_cast<long long>(flags)
                                                                                    : (descriptor.empty() ? -1 : 0)))
                reach.disputed.set();
        }
        measured = MeasuredWidths::of_simple_font(doc, font, font_unicode_value(doc, font_num));
        const std::string lower = to_lower_ascii(base);
        if (font_name_says_italic(lower)) w[kWidthKeyItalic] = 1.0f;
        const long long from = std::max(first, 0LL);
        const long long to = last > 255 || last < from ? 255 : last;
        builtin = BuiltinWidthRange{base, static_cast<int>(std::min<long long>(from, 256)), static_cast<int>(to)};
    }
    // A descendant's /DW of 0 or below is drawn so (no advance, or backwards), and stays.
    auto def = w.find(kWidthKeyDefault);
    if (!w.empty() && def != w.end() && def->second <= 0 && subtype != "Type0") w.erase(def);
    return FontWidths(std::move(w), std::move(measured), std::move(builtin), reach, measures);
}

std::shared_ptr<const FontWidths> font_width_value(CorPdfDocument& doc, int font_num, WaitForBuild wait) {
    std::shared_ptr<const FontW2Map> w2;
    return font_value_once(
        doc, FontValueKind::Width, font_num, doc.font_width_cache,
        [&] { return make_shared_apart(build_font_width_map(doc, font_num, w2)); },
        [&](const std::shared_ptr<const FontWidths>&) {
            if (w2) doc.font_w2_cache[font_num] = w2;
            return true;
        },
        wait);
}

PageFontWidthMap font_width_maps_of(CorPdfDocument& doc, const std::map<std::string, int>& entries) {
    PageFontWidthMap out;
    for (const auto& [name, num] : entries) out[name] = font_width_value(doc, num);
    return out;
}

PageFontWidthMap CorPdfDocument::get_page_font_width_map(int page_index) {
    return font_width_maps_of(*this, page_font_entries(*this, page_index));
}

PageFontW2Map font_w2_maps_of(CorPdfDocument& doc, const std::map<std::string, int>& entries) {
    PageFontW2Map out;
    for (const auto& [name, num] : entries)
        if (auto w2 = font_w2_value(doc, num)) out[name] = std::move(w2);
    return out;
}

std::shared_ptr<const FontW2Map> font_w2_value(CorPdfDocument& doc, int font_num) {
    // Whether a font has /W2 metrics is settled once its widths are stored: both enter the caches
    // under one hold of the lock.
    const uint64_t key = font_build_key(FontValueKind::W2, font_num);
    if (const auto* kept = remembered_font_value(doc, key))
        return kept_font_value_of<std::shared_ptr<const FontW2Map>>(*kept);
    font_width_value(doc, font_num);
    std::shared_ptr<const FontW2Map> w2;
    const bool keep = keeping_font_values();
    uint64_t replaced = 0;
    {
        std::lock_guard<std::mutex> lock(doc.font_cache_mutex);
        auto hit = doc.font_w2_cache.find(font_num);
        if (hit != doc.font_w2_cache.end()) w2 = hit->second;
        if (!keep || !doc.font_width_cache.count(font_num)) return w2;
        replaced = doc.font_values_replaced.load(std::memory_order_relaxed);
    }
    remember_font_value(doc, replaced, key, kept_font_value(w2));  // a null kept is no /W2, not nothing kept
    return w2;
}

PageFontW2Map CorPdfDocument::get_page_font_w2_map(int page_index) {
    return font_w2_maps_of(*this, page_font_entries(*this, page_index));
}

}  // namespace CorExtract
