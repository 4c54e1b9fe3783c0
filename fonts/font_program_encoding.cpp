/*
 * Finds the character behind each code of a simple font whose embedded program supplies the
 * encoding. The kind of encoding and whether it applies are decided from dictionary text alone;
 * only then is the program opened with FreeType. Its own charmap gives code to glyph, and each
 * glyph becomes a character through its name or, for TrueType, through the Unicode cmap. A face
 * has one current charmap, so each step selects the one it needs before reading.
 */
#include "fonts/font_program_encoding.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_IDS_H

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "fonts/base_encodings.h"
#include "fonts/font_dict_lookup.h"
#include "fonts/freetype_tls.h"
#include "fonts/glyph_names.h"
#include "fonts/unicode_scalar.h"

namespace CorExtract {

namespace {

constexpr int kSymbolicFlag = 1 << 2;

bool is_symbolic(const std::string& descriptor) {
    // Flags of 36 hold the bit (36 & 4 is 4), flags of 32 do not. The range is checked before the
    // cast because converting NaN or a number too large for uint32_t is undefined.
    const double flags = parse_number_after_key(descriptor, "/Flags", 0);
    return std::isfinite(flags) && flags >= 0 && flags < 4294967296.0 &&
           (static_cast<uint32_t>(flags) & kSymbolicFlag) != 0;
}

// Names that only number a glyph ("a100" of a dingbat font, "g12", "37"): in a program they say
// nothing about the character, whatever code the number would be.
bool is_numbered_name(const std::string& name) {
    // A lone "a" or "g" is not treated as a prefix, so it fails the digit test below and counts as
    // a real name.
    const size_t digits = (name.size() > 1 && (name[0] == 'a' || name[0] == 'g')) ? 1 : 0;
    if (name.size() <= digits) return false;
    for (size_t i = digits; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    // A name of this form that the glyph list knows keeps its listed meaning.
    return get_adobe_glyph_map().count(name) == 0;
}

// A glyph name's character when it is one printable character; 0 otherwise.
int printable_text_of_name(const std::string& name) {
    // Only the part before the first dot is tested, so "a100.alt" is refused like "a100".
    if (is_numbered_name(name.substr(0, name.find('.')))) return 0;
    const int cp = glyph_name_to_unicode(name);
    // Control characters are refused along with unstorable values; the 0 lets the caller try the
    // Unicode cmap instead.
    if (!is_storable_code_point(cp) || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return 0;
    return cp;
}

// A negative `encoding` accepts any encoding id of the platform. The result belongs to the face
// and dies with it.
FT_CharMap find_charmap(FT_Face face, int platform, int encoding) {
    for (int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap cm = face->charmaps[i];
        if (cm && cm->platform_id == platform && (encoding < 0 || cm->encoding_id == encoding)) return cm;
    }
    return nullptr;
}

// Glyph -> character of the face's Unicode cmap, for TrueType glyphs without a usable name.
std::unordered_map<FT_UInt, int> unicode_of_glyphs(FT_Face face) {
    std::unordered_map<FT_UInt, int> out;
    FT_CharMap unicode = find_charmap(face, TT_PLATFORM_MICROSOFT, TT_MS_ID_UNICODE_CS);
    if (!unicode) unicode = find_charmap(face, TT_PLATFORM_APPLE_UNICODE, -1);
    if (!unicode || FT_Set_Charmap(face, unicode) != 0) return out;
    FT_UInt gid = 0;
    // FreeType walks the codes upwards and sets gid to 0 at the end. emplace keeps the first code,
    // so a glyph shared by U+0020 and U+00A0 reads as U+0020.
    for (FT_ULong c = FT_Get_First_Char(face, &gid); gid != 0; c = FT_Get_Next_Char(face, c, &gid))
        if (is_storable_code_point(static_cast<long long>(c)) && c >= 0x20) out.emplace(gid, static_cast<int>(c));
    return out;
}

// Code -> glyph of the program's own encoding, for codes 0 to 255 that have a glyph.
std::map<int, FT_UInt> own_encoding_glyphs(FT_Face face, ProgramEncodingKind kind) {
    std::map<int, FT_UInt> out;
    if (kind == ProgramEncodingKind::kAdobe) {
        // FreeType also offers a synthesized Unicode charmap for such programs under the Microsoft
        // platform; asking for the Adobe platform keeps to the built-in encoding.
        FT_CharMap adobe = find_charmap(face, TT_PLATFORM_ADOBE, -1);
        if (!adobe || FT_Set_Charmap(face, adobe) != 0) return out;
        for (int c = 0; c <= 255; ++c)
            if (FT_UInt g = FT_Get_Char_Index(face, static_cast<FT_ULong>(c))) out.emplace(c, g);
        return out;
    }
    // Symbol cmaps put the codes at 0xF000, 0xF100 or 0xF200 plus the code, or at the code itself.
    if (FT_CharMap symbol = find_charmap(face, TT_PLATFORM_MICROSOFT, TT_MS_ID_SYMBOL_CS);
        symbol && FT_Set_Charmap(face, symbol) == 0) {
        for (int c = 0; c <= 255; ++c) {
            // Code 0x41 is tried at 0xF041, 0xF141, 0xF241 and then 0x41, and the first glyph
            // found wins. The choice is made per code, so one cmap may mix these places.
            for (FT_ULong page : {0xF000u, 0xF100u, 0xF200u, 0u}) {
                if (FT_UInt g = FT_Get_Char_Index(face, page + static_cast<FT_ULong>(c))) {
                    out.emplace(c, g);
                    break;
                }
            }
        }
        // Once a symbol cmap could be selected the Mac cmap is not consulted, even for codes that
        // found no glyph.
        return out;
    }
    if (FT_CharMap mac = find_charmap(face, TT_PLATFORM_MACINTOSH, TT_MAC_ID_ROMAN);
        mac && FT_Set_Charmap(face, mac) == 0) {
        for (int c = 0; c <= 255; ++c)
            if (FT_UInt g = FT_Get_Char_Index(face, static_cast<FT_ULong>(c))) out.emplace(c, g);
    }
    return out;
}

}  // namespace

ProgramEncodingKind program_encoding_kind(const std::string& subtype, const std::string& descriptor) {
    const bool type1 = subtype == "Type1" || subtype == "MMType1";
    if (!type1 && subtype != "TrueType") return ProgramEncodingKind::kNone;
    // The same first-named program that load_font_program reads.
    for (const char* key : {"/FontFile2", "/FontFile", "/FontFile3"}) {
        if (CorPdfDocument::parse_ref_id_after_key(descriptor, key) <= 0) continue;
        if (std::string(key) != "/FontFile2") return ProgramEncodingKind::kAdobe;
        // A /FontFile2 of a font not marked symbolic ends the search here; later keys are not
        // looked at.
        return is_symbolic(descriptor) ? ProgramEncodingKind::kTrueType : ProgramEncodingKind::kNone;
    }
    return type1 && !is_symbolic(descriptor) ? ProgramEncodingKind::kStandard : ProgramEncodingKind::kNone;
}

bool uses_program_encoding(const std::string& font_dict, const std::string& descriptor,
                           const std::string& encoding_name, const std::string& encoding_dict) {
    if (find_top_level_key(font_dict, "/Encoding") == std::string::npos) return true;
    // A given base encoding name outranks the program, and an /Encoding that yielded neither name
    // nor dictionary text also answers false.
    return encoding_name.empty() && !encoding_dict.empty() && is_symbolic(descriptor);
}

std::map<int, int> program_encoding_unicode(CorPdfDocument& doc, const std::string& descriptor,
                                            ProgramEncodingKind kind) {
    std::map<int, int> out;
    if (kind == ProgramEncodingKind::kNone) return out;
    if (kind == ProgramEncodingKind::kStandard) return base_encoding_unicode_map("StandardEncoding");
    FT_Library library = get_thread_freetype_library();
    if (!library) return out;
    // FT_New_Memory_Face does not copy the bytes, so `program` has to stay alive until
    // FT_Done_Face.
    const std::vector<uint8_t> program = load_font_program(doc, descriptor);
    if (program.empty()) return out;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, program.data(), static_cast<FT_Long>(program.size()), 0, &face) != 0) return out;
    // Must run before unicode_of_glyphs, which changes the current charmap; the glyph ids
    // collected here stay valid afterwards.
    const std::map<int, FT_UInt> glyphs = own_encoding_glyphs(face, kind);
    std::unordered_map<FT_UInt, int> unicode;
    if (kind == ProgramEncodingKind::kTrueType && !glyphs.empty()) unicode = unicode_of_glyphs(face);
    const bool named = FT_HAS_GLYPH_NAMES(face);
    for (const auto& [code, gid] : glyphs) {
        int cp = 0;
        char name[128];
        if (named && FT_Get_Glyph_Name(face, gid, name, sizeof name) == 0) {
            name[sizeof name - 1] = '\0';
            cp = printable_text_of_name(name);
        }
        // For example, code 0x41 leads to a glyph named "g5", which says nothing, so the character
        // comes from the Unicode cmap's entry for that glyph. For kAdobe `unicode` is empty and
        // the code is left out.
        if (cp == 0) {
            auto it = unicode.find(gid);
            if (it != unicode.end()) cp = it->second;
        }
        if (cp != 0) out.emplace(code, cp);
    }
    FT_Done_Face(face);
    return out;
}

}  // namespace CorExtract
