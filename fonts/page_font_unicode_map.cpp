#include "fonts/page_font_unicode_map.h"

#include <cctype>
#include <mutex>
#include <new>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/shared_apart.h"
#include "document/dict_text.h"
#include "document/literal_string.h"
#include "fonts/base_encodings.h"
#include "fonts/builtin_cmap.h"
#include "fonts/font_dict_lookup.h"
#include "fonts/font_name_rules.h"
#include "fonts/font_program_encoding.h"
#include "fonts/font_value_cache.h"
#include "fonts/font_value_memo.h"
#include "fonts/glyph_names.h"
#include "fonts/page_font_resources.h"
#include "fonts/predefined_cmap.h"
#include "fonts/symbol_font_tables.h"
#include "fonts/tounicode_cmap_parser.h"
#include "fonts/unicode_scalar.h"

namespace CorExtract {

namespace {

// The parsed CMap of stream object `num`, parsed once per document.
std::shared_ptr<const FontUnicodeMap> parsed_cmap_stream(CorPdfDocument& doc, int num) {
    return build_once(doc.font_builds, doc.font_cache_mutex, doc.cmap_stream_cache,
                      font_build_key(FontValueKind::CmapStream, num), num, [&] {
                          const std::vector<uint8_t> bytes = object_stream_bytes(doc, *doc.read_obj_shared(num));
                          // Apart from its count of owners: a font may read it as its own map.
                          return make_shared_apart(bytes.empty() ? FontUnicodeMap{} : parse_tounicode_cmap(bytes));
                      });
}

// Windows-1252 for 0x80..0x9F; 0 where the code page leaves the byte undefined.
constexpr int kC1Repair[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Producers write Windows-1252 bytes as C1 controls; ToUnicode entries that map to other control
// characters carry no text and are dropped so the encoding can fill the code. The text a repair
// gives v: Windows-1252's for a C1 control the code page defines, -1 (dropped) for any other
// control character but tab, line feed and carriage return, else v itself.
int repaired_text(int v) {
    if (v >= 0x80 && v <= 0x9F && kC1Repair[v - 0x80] != 0) return kC1Repair[v - 0x80];
    if (v >= 0 && v <= 0x1F && v != 0x09 && v != 0x0A && v != 0x0D) return -1;
    return v;
}

// Whether repair_control_characters changes the map.
bool needs_control_repair(const FontUnicodeMap& map) {
    for (const auto& [code, text] : map) {
        for (int v : text) {
            if (repaired_text(v) != v) return true;
        }
    }
    return false;
}

void repair_control_characters(FontUnicodeMap& map) {
    for (auto it = map.begin(); it != map.end();) {
        bool erase = false;
        for (int& v : it->second) {
            v = repaired_text(v);
            if (v < 0) {
                erase = true;
                break;
            }
        }
        it = erase ? map.erase(it) : std::next(it);
    }
}

std::string dict_or_ref_dict(CorPdfDocument& doc, const std::string& text, const std::string& key) {
    std::string out;
    int ref = CorPdfDocument::parse_ref_id_after_key(text, key);
    if (ref > 0) out = doc.read_obj_shared(ref)->dict;
    else extract_dict_after_key(text, key, out);
    return out;
}

// Codes of a composite font read through a CID collection: the codes of Identity-H/V are CIDs, an
// embedded encoding CMap's cidchar/cidrange entries give each code's CID, and a predefined CMap
// (90ms-RKSJ-H, GBK-EUC-H, ...) gives them from the built-in tables. Any other encoding leaves the
// map empty rather than giving wrong characters. Returns the map shared by every font that reads
// it as it is (a predefined CMap's, or the collection's own where codes are CIDs); else null, the
// codes of the font's CMap stream given their CIDs' text in `map`.
std::shared_ptr<const FontUnicodeMap> collection_text(CorPdfDocument& doc, const std::string& font_dict,
                                                      FontUnicodeMap& map) {
    // A predefined CMap names its own collection: its CIDs mean nothing in any other.
    if (const PredefinedCMapRecord* cmap = find_predefined_cmap(parse_name_after_key(font_dict, "/Encoding")))
        return shared_predefined_cmap_unicode(*cmap);
    int descendant = first_descendant_font_id(doc, font_dict);
    if (descendant <= 0) return nullptr;
    const std::string desc_dict = doc.read_obj_shared(descendant)->dict;
    const std::string collection = collection_name_from_cid_system_info(
        dict_or_ref_dict(doc, desc_dict, "/CIDSystemInfo"));
    if (collection.empty()) return nullptr;
    std::shared_ptr<const FontUnicodeMap> cid_text = shared_collection_unicode_cmap(collection);
    if (!cid_text) return nullptr;

    const std::string encoding = parse_name_after_key(font_dict, "/Encoding");
    if (encoding == "Identity-H" || encoding == "Identity-V") return cid_text;
    if (!encoding.empty()) return nullptr;
    int cmap_ref = CorPdfDocument::parse_ref_id_after_key(font_dict, "/Encoding");
    if (cmap_ref <= 0) return nullptr;
    for (const auto& [code, cids] : *parsed_cmap_stream(doc, cmap_ref)) {
        if (cids.size() != 1) continue;
        auto hit = cid_text->find(cids.front());
        if (hit != cid_text->end()) map[code] = hit->second;
    }
    return nullptr;
}

}  // namespace

void apply_type3_ascii_fallback(FontUnicodeMap& map) {
    for (int c = 0; c <= 255; ++c)
        if (map.find(c) == map.end()) return;
    for (int c = 32; c <= 126; ++c) {
        std::vector<int>& seq = map[c];
        if (seq.size() == 1 && seq.front() == 0xFFFD) seq.front() = c;
    }
}

std::string collection_name_from_cid_system_info(const std::string& dict) {
    const std::string registry = trim_copy(parse_string_after_key(dict, "/Registry"));
    const std::string ordering = trim_copy(parse_string_after_key(dict, "/Ordering"));
    if (registry.empty() || ordering.empty()) return {};
    return registry + "-" + ordering;
}

const std::unordered_map<int, int>* symbol_font_table(const std::string& lower_base_name) {
    if (lower_base_name.find("cmmi") != std::string::npos) return &get_oml_mapping();
    if (lower_base_name.find("cmsy") != std::string::npos) return &get_oms_mapping();
    if (lower_base_name.find("symbol") != std::string::npos) return &get_symbol_mapping();
    if (lower_base_name.find("zapfdingbats") != std::string::npos) return &get_zapf_dingbats_mapping();
    if (lower_base_name.find("dingbats") != std::string::npos) return &get_zapf_dingbats_mapping();
    return nullptr;
}

void apply_symbol_font_table(FontUnicodeMap& map, const std::unordered_map<int, int>& table,
                             const std::bitset<256>* weak_codes) {
    for (int c = 0; c <= 255; ++c) {
        auto it = map.find(c);
        bool replace = it == map.end() || it->second.empty() || it->second.front() < 0x20 ||
                       it->second.front() == 0xFFFD || (weak_codes && weak_codes->test(static_cast<size_t>(c)));
        if (!replace) continue;
        auto t = table.find(c);
        if (t != table.end()) map[c] = {t->second};
    }
}

std::string unicode_base_name(CorPdfDocument& doc, const std::string& font_dict, bool type0) {
    std::string base = parse_name_after_key(font_dict, "/BaseFont");
    if (base.empty() && type0) {
        int descendant = first_descendant_font_id(doc, font_dict);
        if (descendant > 0) base = parse_name_after_key(doc.read_obj_shared(descendant)->dict, "/BaseFont");
    }
    return lower_base_name(base);
}

std::shared_ptr<const FontUnicodeMap> build_font_unicode_map(CorPdfDocument& doc, int font_num) {
    const CorPdfObject font = doc.read_obj(font_num);
    const std::string& d = font.dict;
    const std::string subtype = parse_name_after_key(d, "/Subtype");
    const bool type0 = subtype == "Type0";
    const bool type3 = is_type3_font_subtype(subtype);

    // The font's text while it is a map read as it is (its ToUnicode CMap's, a built-in CMap's, its
    // collection's), shared with the document's other fonts or with other documents; copied into
    // `map` only where this font changes it. A CID font's thousands of codes were copied (and
    // freed) font by font otherwise.
    std::shared_ptr<const FontUnicodeMap> shared;
    FontUnicodeMap map;
    int to_unicode = CorPdfDocument::parse_ref_id_after_key(d, "/ToUnicode");
    if (to_unicode > 0) shared = parsed_cmap_stream(doc, to_unicode);
    if (!shared || shared->empty()) {
        shared = nullptr;
        const std::string cmap_name = parse_name_after_key(d, "/ToUnicode");
        if (!cmap_name.empty()) shared = shared_system_unicode_cmap(cmap_name);
    }
    const std::string base = unicode_base_name(doc, d, type0);
    if (shared && needs_control_repair(*shared)) {
        map = *shared;
        shared = nullptr;
        repair_control_characters(map);
    }
    if (type0 && !shared && map.empty()) shared = collection_text(doc, d, map);
    const auto* symbol_table = symbol_font_table(base);
    if (type0 && shared && !symbol_table) return shared;
    if (shared) map = *shared;

    // Codes that only the identity default gave: a symbol font's own table beats them.
    std::bitset<256> identity_codes;
    if (!type0) {
        std::string encoding_name, encoding_dict;
        read_simple_font_encoding(doc, d, encoding_name, encoding_dict);
        // The shared table as it is, copied only for a font that changes it.
        const std::map<int, int>* base_map = &base_encoding_unicode_map(encoding_name);
        const bool identity = base_map->empty();
        if (identity) base_map = &identity_byte_map();
        std::map<int, int> changed_map;
        auto change_base_map = [&]() -> std::map<int, int>& {
            if (base_map != &changed_map) {
                changed_map = *base_map;
                base_map = &changed_map;
            }
            return changed_map;
        };
        // A font that names no encoding of its own means its program's: codes read through the
        // names of the glyphs it gives them; codes it leaves without one still stand for themselves.
        std::map<int, int> own_encoding;
        if (identity && !type3) {
            const std::string descriptor = font_descriptor_text(doc, d, nullptr);
            ProgramEncodingKind kind = program_encoding_kind(subtype, descriptor);
            // A symbol font without a program is read through its own table below.
            if (kind == ProgramEncodingKind::kStandard && symbol_font_table(base)) kind = ProgramEncodingKind::kNone;
            if (kind != ProgramEncodingKind::kNone && uses_program_encoding(d, descriptor, encoding_name, encoding_dict))
                own_encoding = program_encoding_unicode(doc, descriptor, kind);
            if (!own_encoding.empty()) {
                std::map<int, int>& edited = change_base_map();
                for (const auto& [code, cp] : own_encoding) edited[code] = cp;
            }
        }
        std::map<int, std::string> difference_names;
        if (!encoding_dict.empty()) apply_differences(encoding_dict, change_base_map(), &difference_names);
        map.reserve(map.size() + base_map->size());
        for (const auto& [code, cp] : *base_map) {
            if (map.count(code)) continue;
            map[code] = {cp};
            if (!identity) continue;
            auto named = difference_names.find(code);
            const bool named_here = named != difference_names.end()
                                        ? is_storable_code_point(glyph_name_to_unicode(named->second))
                                        : own_encoding.count(code) != 0;
            if (!named_here && code >= 0 && code <= 255) identity_codes.set(static_cast<size_t>(code));
        }
    }
    if (type3) apply_type3_ascii_fallback(map);
    if (symbol_table) apply_symbol_font_table(map, *symbol_table, &identity_codes);
    return make_shared_apart(std::move(map));
}

std::shared_ptr<const FontUnicodeMap> font_unicode_value(CorPdfDocument& doc, int font_num, WaitForBuild wait) {
    return font_value_once(doc, FontValueKind::Unicode, font_num, doc.font_unicode_cache,
                           [&] { return build_font_unicode_map(doc, font_num); }, wait);
}

std::map<std::string, int> resource_font_entries(CorPdfDocument& doc, const std::string& resources,
                                                 StateFontMap* state_fonts) {
    // The all-pages workers ask for a page's entries twice in a row on one thread: to see whether
    // its fonts are built, then for its maps. The second time reads what the first found.
    struct Found {
        uint64_t serial = 0;  // no document has serial 0
        std::string resources;
        std::map<std::string, int> entries;
        StateFontMap states;
    };
    thread_local Found last;
    if (last.serial == doc.serial && last.resources == resources) {
        if (state_fonts) *state_fonts = last.states;
        return last.entries;
    }
    std::map<std::string, int> out;
    // Fonts that graphics states set stand beside the /Font entries under keys of their own.
    StateFontMap states = state_fonts_of(doc, resources, &out);
    const std::string fonts = font_dict_of_resources(doc, resources);
    if (!fonts.empty()) out.merge(font_resource_ids(doc, fonts));
    last.serial = 0;
    try {
        last.resources = resources;
        last.entries = out;
        last.states = states;
        last.serial = doc.serial;
    } catch (const std::bad_alloc&) {
        // Not kept: the next request reads the resources again.
    }
    if (state_fonts) *state_fonts = std::move(states);
    return out;
}

std::map<std::string, int> page_font_entries(CorPdfDocument& doc, int page_index) {
    return resource_font_entries(doc, find_page_resources_text(doc, page_index));
}

PageFontUnicodeMap font_unicode_maps_of(CorPdfDocument& doc, const std::map<std::string, int>& entries) {
    PageFontUnicodeMap out;
    for (const auto& [name, num] : entries) out[name] = font_unicode_value(doc, num);
    return out;
}

PageFontUnicodeMap CorPdfDocument::get_page_font_unicode_map(int page_index) {
    return font_unicode_maps_of(*this, page_font_entries(*this, page_index));
}

}  // namespace CorExtract
