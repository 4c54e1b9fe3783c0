/*
 * Fills gaps in a font's code-to-Unicode map with what FreeType can tell from the embedded program
 * or a substitute font. A face is read once into glyph-to-character and name-to-glyph tables,
 * which go into a process-wide cache under a reader-writer lock; the codes still lacking text are
 * then looked up in them. The document methods here also resolve descendant fonts, descriptors and
 * CID-to-glyph maps for that work. A document's cached Unicode maps are guarded by
 * font_cache_mutex and replaced as a whole, not edited in place.
 */
#include "fonts/font_program_unicode.h"

#include <cstdio>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "fonts/cid_to_gid_map.h"
#include "fonts/fnv1a.h"
#include "fonts/font_dict_lookup.h"
#include "fonts/font_name_rules.h"
#include "fonts/freetype_tls.h"
#include "fonts/glyph_names.h"
#include "fonts/page_font_unicode_map.h"
#include "fonts/unicode_scalar.h"

namespace CorExtract {

namespace {

// Glyph id -> first character code of the current charmap, then glyph names.
void charmap_pass(FT_Face face, std::unordered_map<uint32_t, int>& gid_to_unicode,
                  std::unordered_map<std::string, uint32_t>& name_to_gid) {
    FT_UInt gid = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &gid); gid != 0; code = FT_Get_Next_Char(face, code, &gid)) {
        // emplace keeps what an earlier charmap or glyph name gave, so the order of the passes
        // sets the priority. Code 0 is skipped because 0 means "no text" in text_of_glyph.
        if (code >= 1 && code <= static_cast<FT_ULong>(kMaxUnicodeCodePoint))
            gid_to_unicode.emplace(gid, static_cast<int>(code));
    }
    if (!FT_HAS_GLYPH_NAMES(face)) return;
    char name[64];
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
        if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), name, sizeof name) != 0) continue;
        name[sizeof name - 1] = '\0';
        // When several glyphs share a name, the last one wins.
        name_to_gid[name] = static_cast<uint32_t>(g);
        // A name supplies text only for glyphs that no charmap read so far has reached.
        if (gid_to_unicode.count(static_cast<uint32_t>(g))) continue;
        int cp = glyph_name_to_unicode(name);
        if (cp > 0) gid_to_unicode[static_cast<uint32_t>(g)] = cp;
    }
}

std::shared_ptr<CachedFreetypeData> learn_face(FT_Face face, bool is_substitute) {
    auto data = std::make_shared<CachedFreetypeData>();
    data->gid_to_unicode = std::make_shared<std::unordered_map<uint32_t, int>>();
    data->name_to_gid = std::make_shared<std::unordered_map<std::string, uint32_t>>();
    data->is_substitute = is_substitute;
    FT_CharMap original = face->charmap;
    // The Unicode charmap is read first so that its characters win over the codes of the other
    // charmaps.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) charmap_pass(face, *data->gid_to_unicode, *data->name_to_gid);
    for (int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap cm = face->charmaps[i];
        // Only the charmap current at this moment is skipped. If the Unicode one comes round again
        // later, its second pass changes nothing, as its glyphs already have entries.
        if (!cm || cm == face->charmap) continue;
        if (FT_Set_Charmap(face, cm) == 0) charmap_pass(face, *data->gid_to_unicode, *data->name_to_gid);
    }
    if (original && face->charmap != original) FT_Set_Charmap(face, original);
    return data;
}

bool needs_text(const FontUnicodeMap& map, int code) {
    auto it = map.find(code);
    // U+FFFD counts as missing, so a placeholder can be replaced by real text.
    return it == map.end() || it->second.empty() || it->second.front() == 0xFFFD;
}

int text_of_glyph(const CachedFreetypeData& data, uint32_t gid) {
    // Glyph 0 is the missing-glyph shape, so it yields no text whatever a charmap says about it.
    if (gid == 0) return 0;
    auto it = data.gid_to_unicode->find(gid);
    return it == data.gid_to_unicode->end() ? 0 : it->second;
}

// Glyph name -> glyph -> the glyph's charmap text; 0 when the name is unknown or names glyph 0.
bool glyph_of_name(const CachedFreetypeData& data, const std::string& name, uint32_t& gid) {
    auto it = data.name_to_gid->find(name);
    if (it == data.name_to_gid->end() || it->second == 0) return false;
    gid = it->second;
    return true;
}

}  // namespace

// Allocated once and not destroyed, so it stays usable while other statics are torn down at exit.
// Hold freetype_data_cache_lock() around each access: shared to look up, exclusive to insert.
std::unordered_map<uint64_t, std::shared_ptr<CachedFreetypeData>>& freetype_data_cache() {
    static auto* cache = new std::unordered_map<uint64_t, std::shared_ptr<CachedFreetypeData>>();
    return *cache;
}

std::shared_mutex& freetype_data_cache_lock() {
    static std::shared_mutex lock;
    return lock;
}

// The name is part of the key because, without a program, it alone decides which substitute opens.
// The same program under two names therefore gets two entries.
uint64_t freetype_data_cache_key(const std::vector<uint8_t>& program, const std::string& base_name) {
    uint64_t key = fnv1a_64(program.data(), program.size());
    if (!base_name.empty())
        key ^= fnv1a_64(reinterpret_cast<const uint8_t*>(base_name.data()), base_name.size());
    return key;
}

// Builds nothing: null means no map is cached. The returned pointer keeps its map alive even if
// the cache entry is replaced afterwards.
std::shared_ptr<const FontUnicodeMap> CorPdfDocument::get_font_unicode_map_by_id(int font_obj_num) {
    std::lock_guard<std::mutex> lock(font_cache_mutex);
    auto it = font_unicode_cache.find(font_obj_num);
    return it == font_unicode_cache.end() ? nullptr : it->second;
}

// Overlays the symbol font table, if the font's name has one, on a map that is already cached.
// True means the entry was republished, even when no table applied; false means there was no
// entry.
bool CorPdfDocument::patch_font_unicode_map_lazily(int font_obj_num) {
    {
        std::lock_guard<std::mutex> lock(font_cache_mutex);
        if (!font_unicode_cache.count(font_obj_num)) return false;
    }
    // Objects are read before the cache's lock is taken: reading may load an object stream.
    const std::string dict = read_obj_shared(font_obj_num)->dict;
    const bool type0 = parse_name_after_key(dict, "/Subtype") == "Type0" ||
                       dict.find("/Subtype /Type0") != std::string::npos ||
                       dict.find("/Subtype/Type0") != std::string::npos;
    const auto* table = symbol_font_table(unicode_base_name(*this, dict, type0));
    std::lock_guard<std::mutex> lock(font_cache_mutex);
    // The lock was released while the object was read, so the entry may have gone or changed and
    // is looked up again.
    auto it = font_unicode_cache.find(font_obj_num);
    if (it == font_unicode_cache.end()) return false;
    // The change is made on a copy, because other threads may still be reading the published map.
    FontUnicodeMap copy = it->second ? *it->second : FontUnicodeMap{};
    if (table) apply_symbol_font_table(copy, *table, nullptr);
    it->second = std::make_shared<const FontUnicodeMap>(std::move(copy));
    // Raised after the swap with release order, so a reader that sees the new count with an
    // acquire load also sees the writes before it.
    font_values_replaced.fetch_add(1, std::memory_order_release);
    return true;
}

bool CorPdfDocument::resolve_type0_descendant_font(const CorPdfObject& font, CorPdfObject& out) {
    // `font` and `out` must be different objects, since `out` is cleared before font.dict is read.
    out = CorPdfObject{};
    if (!is_type0_font_dict(font.dict)) return false;
    int id = first_descendant_font_id(*this, font.dict);
    if (id <= 0) return false;
    out = read_obj(id);
    return out.num > 0 || !out.dict.empty() || !out.body.empty();
}

bool CorPdfDocument::resolve_font_descriptor_dict(const CorPdfObject& font, std::string& out) {
    out = font_descriptor_text(*this, font.dict, nullptr);
    if (out.empty()) {
        CorPdfObject descendant;
        // A Type0 font normally keeps its descriptor on the descendant, so that is tried when the
        // font itself has none.
        if (resolve_type0_descendant_font(font, descendant)) out = font_descriptor_text(*this, descendant.dict, nullptr);
    }
    return !out.empty();
}

// Returns the program's raw bytes without decoding them, unlike load_font_program, and also tries
// the keys in another order: /FontFile3 comes before /FontFile here.
std::vector<uint8_t> CorPdfDocument::get_embedded_font_stream(int font_obj_num) {
    CorPdfObject font = read_obj(font_obj_num);
    if (font.dict.empty()) return {};
    if (font.dict.find("/Type0") != std::string::npos) {
        CorPdfObject descendant;
        // From here on `font` is the descendant, whose own dictionary holds the descriptor. If it
        // cannot be resolved, the search goes on with the original font.
        if (resolve_type0_descendant_font(font, descendant)) font = std::move(descendant);
    }
    std::string descriptor;
    if (!resolve_font_descriptor_dict(font, descriptor)) return {};
    for (const char* key : {"/FontFile2", "/FontFile3", "/FontFile"}) {
        int ref = parse_ref_id_after_key(descriptor, key);
        if (ref <= 0) continue;
        const std::shared_ptr<const CorPdfObject> program = read_obj_shared(ref);
        if (program->has_stream && !program->raw.empty()) return program->raw;
        // The first key that holds a reference decides; an empty stream there does not lead on to
        // the next key.
        return {};
    }
    return {};
}

// `valid` stays false for a font that is not Type0, for a missing map and for a stream that is
// empty or of odd length. The caller then fills no CIDs.
CidToGidMap CorPdfDocument::load_cid_to_gid_map(const CorPdfObject& font) {
    CidToGidMap map;
    CorPdfObject descendant;
    if (!resolve_type0_descendant_font(font, descendant)) return map;
    if (parse_name_after_key(descendant.dict, "/CIDToGIDMap") == "Identity") {
        map.valid = map.identity = true;
        return map;
    }
    int ref = parse_ref_id_after_key(descendant.dict, "/CIDToGIDMap");
    if (ref <= 0) return map;
    std::vector<uint8_t> bytes = object_stream_bytes(*this, *read_obj_shared(ref));
    if (bytes.empty() || bytes.size() % 2 != 0) return map;
    map.gids.resize(bytes.size() / 2);
    // Each CID takes two bytes, high byte first: 0x01 0x2C gives glyph 300. CID n is at offset 2n.
    for (size_t i = 0; i < map.gids.size(); ++i)
        map.gids[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    map.valid = true;
    return map;
}

void CorPdfDocument::fill_missing_unicode_from_freetype(const CorPdfObject& font, FontUnicodeMap& unicode,
                                                        const std::map<int, std::string>& glyph_names) {
    FT_Library library = get_thread_freetype_library();
    if (!library) return;
    const bool type0 = is_type0_font_dict(font.dict);
    const CidToGidMap cid_map = load_cid_to_gid_map(font);
    std::string descriptor;
    // A failure is not an error here: with an empty descriptor no program is loaded and a
    // substitute is opened by name instead.
    resolve_font_descriptor_dict(font, descriptor);
    std::string base = parse_name_after_key(font.dict, "/BaseFont");
    if (base.empty() && type0) {
        CorPdfObject descendant;
        if (resolve_type0_descendant_font(font, descendant)) base = parse_name_after_key(descendant.dict, "/BaseFont");
    }
    base = normalize_base_font_name(base);
    const std::vector<uint8_t> program = load_font_program(*this, descriptor);
    const uint64_t key = freetype_data_cache_key(program, base);

    std::shared_ptr<CachedFreetypeData> data;
    {
        // The lock covers only the lookup, not the slow reading of a face. Two threads may thus
        // learn the same face at once; the later store replaces an equal result.
        std::shared_lock<std::shared_mutex> read(freetype_data_cache_lock());
        auto it = freetype_data_cache().find(key);
        if (it != freetype_data_cache().end()) data = it->second;
    }
    if (!data) {
        bool substitute = false;
        FT_Face face = open_font_face(library, program, base, &substitute);
        // A failure is not cached, so the next call for this font tries to open a face again.
        if (!face) return;
        data = learn_face(face, substitute);
        // The learned tables hold plain numbers and strings, so they outlive both the face and
        // `program`.
        FT_Done_Face(face);
        std::unique_lock<std::shared_mutex> write(freetype_data_cache_lock());
        freetype_data_cache()[key] = data;
    }

    // -1 makes the loop below do nothing, which is the case for a Type0 font without a valid map.
    // A map stream of 600 bytes gives 300 glyph ids and a last CID of 299.
    int last = -1;
    if (!type0) last = 255;
    else if (cid_map.valid) last = cid_map.identity ? 65534 : static_cast<int>(cid_map.gids.size()) - 1;
    for (int c = 0; c <= last; ++c) {
        if (!needs_text(unicode, c)) continue;
        int cp = 0;
        if (!type0) {
            auto named = glyph_names.find(c);
            if (named != glyph_names.end()) {
                int v = glyph_name_to_unicode(named->second);
                // A value beyond the Unicode range skips the code altogether, whereas one that is
                // merely not storable goes on to the glyph lookup below.
                if (v > kMaxUnicodeCodePoint) continue;
                if (is_storable_code_point(v)) cp = v;
            }
            if (cp == 0) {
                uint32_t gid = 0;
                // When the name itself gives no character, the program's glyph of that name may
                // still have one through a charmap.
                bool found = named != glyph_names.end() && glyph_of_name(*data, named->second, gid);
                if (!found) {
                    char fallback[16];
                    // Code 65 is looked up as "char41". Codes stay at or below 255 here, so the
                    // name fits the buffer.
                    std::snprintf(fallback, sizeof fallback, "char%02X", static_cast<unsigned>(c));
                    found = glyph_of_name(*data, fallback, gid);
                }
                if (found) cp = text_of_glyph(*data, gid);
            }
        } else if (!data->is_substitute) {
            // Glyph ids from the document mean something only in its own program, so CIDs are not
            // looked up in a substitute. Simple fonts can use one because they go by glyph name.
            uint32_t gid = cid_map.identity ? static_cast<uint32_t>(c)
                                            : (static_cast<size_t>(c) < cid_map.gids.size() ? cid_map.gids[c] : 0);
            cp = text_of_glyph(*data, gid);
        }
        if (is_storable_code_point(cp)) unicode[c] = {cp};
    }
}

}  // namespace CorExtract
