#include "editing/insert_text/font_subset_pass.h"

#include <stdexcept>

#include <hb-ft.h>
#include <hb-subset.h>

#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/font_embed.h"

namespace Corvane {
namespace {

const char* const kFallbackNames[4] = {"F_CRVRN", "F_CRVRI", "F_CRVBN", "F_CRVBI"};

// Subset of a font to the used code points (and the glyphs its layout tables reach from them).
// Glyph ids are kept as in the whole font: the resolution pass shaped with whole-font ids, which
// key the ToUnicode map, and with the identity CIDToGIDMap the content's codes stay valid.
// Hinting is dropped: PDF viewers scale outlines freely. Empty when subsetting fails.
std::vector<uint8_t> subset_font(FontSlot& slot) {
    std::vector<uint8_t> out;
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) return out;
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    for (uint32_t cp : slot.used_codepoints) hb_set_add(unicodes, cp);
    // Glyph 0 keeps its outline: a character no font has still shows as a box, not as nothing.
    hb_subset_input_set_flags(input,
                              HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    hb_face_t* subset = hb_subset_or_fail(hb_font_get_face(slot.hb_font), input);
    if (subset) {
        hb_blob_t* blob = hb_face_reference_blob(subset);
        unsigned int length = 0;
        const char* data = hb_blob_get_data(blob, &length);
        if (data && length > 0) out.assign(data, data + length);
        hb_blob_destroy(blob);
        hb_face_destroy(subset);
    }
    hb_subset_input_destroy(input);
    return out;
}

}  // namespace

SubsetPassResult embed_used_fonts(int first_id, std::map<int, std::string>& new_objects,
                                  std::set<std::string>& taken_names) {
    SubsetPassResult result;
    result.next_id = first_id;
    // k tells apart the fallback names of fonts without a PostScript name.
    auto embed = [&](FontSlot& slot, int row, int col, size_t k) {
        if (!slot.used) return;

        slot.embedded_bytes.clear();
        if (slot.hb_font) slot.embedded_bytes = subset_font(slot);
        if (slot.embedded_bytes.empty()) slot.embedded_bytes = slot.program_bytes();
        // An empty font file would leave the text undrawable in every viewer.
        if (slot.embedded_bytes.empty()) throw std::runtime_error("font file '" + slot.path + "' could not be read");

        FT_Face face = nullptr;
        if (FT_New_Memory_Face(insert_ft_library, slot.embedded_bytes.data(),
                               static_cast<FT_Long>(slot.embedded_bytes.size()), 0, &face) == 0) {
            slot.embedded_face = face;
            FT_Set_Pixel_Sizes(face, face->units_per_EM, face->units_per_EM);
            slot.embedded_hb_font = hb_ft_font_create(face, nullptr);
            hb_ft_font_set_funcs(slot.embedded_hb_font);
        }
        FT_Face object_face = slot.embedded_face ? slot.embedded_face : slot.face;

        const char* ps_name = object_face ? FT_Get_Postscript_Name(object_face) : nullptr;
        std::string name = ps_name ? std::string(ps_name)
                                   : std::string(kFallbackNames[2 * row + col]) + "_" + std::to_string(k);
        // A second insertion into an edited file must not reuse a name the first one
        // gave to another subset: the page would then draw old text with new glyphs.
        const std::string clean = sanitize_font_name(name);
        std::string base_font;
        for (uint32_t salt = 0;; ++salt) {
            base_font = make_subset_tag(slot.embedded_bytes, salt) + "+" + clean;
            if (taken_names.insert(base_font).second) break;
        }

        FontObjects objects = build_font_objects(slot.embedded_bytes, result.next_id, object_face, base_font,
                                                 slot.glyph_unicodes);
        slot.resource_name = objects.resource_name;
        slot.type0_id = result.next_id + 4;
        result.next_id += 5;
        for (auto& [number, text] : objects.objects) new_objects[number] = std::move(text);
        result.font_entries += slot.resource_name + " " + std::to_string(slot.type0_id) + " 0 R ";
    };
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            for (size_t k = 0; k < font_slot_grid[row][col].size(); ++k)
                embed(font_slot_grid[row][col][k], row, col, k);
    // Fonts standing in for a requested family, after the grid's.
    size_t extra = 0;
    for (FontSlot& slot : extra_font_slots) {
        const int row = slot.is_bold ? 1 : 0, col = slot.is_italic ? 1 : 0;
        embed(slot, row, col, font_slot_grid[row][col].size() + extra++);
    }
    return result;
}

}  // namespace Corvane
