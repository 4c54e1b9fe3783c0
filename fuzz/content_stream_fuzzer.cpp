// Runs arbitrary content-stream bytes over a page with fixed font, colour-space, form and image
// maps: a one-byte font, a two-byte font with codespace ranges, a vertical font, a form that
// paints itself (the depth bound, and the run budget once painted often), a form whose content
// is the input again, and an image. The page is then finished and turned into plain text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fonts/font_widths.h"
#include "layout/color_space_def.h"
#include "layout/cor_pdf_interpreter.h"
#include "layout/cor_text_extractor.h"
#include "layout/form_xobject.h"
#include "layout/image_xobject.h"

namespace {

using namespace CorExtract;

// The fixed resources that input can reach by name: F1, F2 and V as fonts, CS0, CS1 and P as
// colour spaces, Im as an image. One instance serves every run, so nothing may change it.
struct FixedMaps {
    PageFontUnicodeMap unicode;
    PageFontWidthMap widths;
    PageFontCodeBytesMap code_bytes;
    PageFontCodeSpaceMap codespaces;
    PageFontMatrixMap matrices;
    PageFontVerticalMetricsMap vertical;
    PageFontW2Map w2;
    ColorSpaceMap color_spaces;
    ImageXObjectMap images;

    FixedMaps() {
        FontUnicodeMap u1;
        for (int c = 32; c < 127; ++c) u1[c] = {c};
        // Codes 1 to 6 hold the odd cases: an Arabic letter, the two-letter sequence "fi", a tab,
        // a control character, a lone surrogate and an empty sequence. parse_tounicode_cmap would
        // store neither of the last two, so only a map built by hand brings them to the
        // interpreter.
        u1[1] = {0x0627};
        u1[2] = {0x66, 0x69};
        u1[3] = {9};
        u1[4] = {0x96};
        u1[5] = {0xD800};
        u1[6] = {};
        unicode["F1"] = std::make_shared<const FontUnicodeMap>(u1);
        FontWidthMap w1{{kWidthKeyDefault, 0.5f}, {32, 0.25f}, {kWidthKeyItalic, 1.0f}};
        widths["F1"] = std::make_shared<const FontWidths>(w1);
        code_bytes["F1"] = 1;
        // The third value slants the glyphs: x moves by 0.3 of y.
        matrices["F1"] = {0.001f, 0, 0.0003f, 0.001f, 0, 0};

        FontUnicodeMap u2{{0x41, {'A'}}, {0x8140, {0x4E00}}, {0x0020, {' '}}};
        unicode["F2"] = std::make_shared<const FontUnicodeMap>(u2);
        widths["F2"] = std::make_shared<const FontWidths>(FontWidthMap{{0x8140, 1.0f}});
        code_bytes["F2"] = 2;
        // Mixes code lengths although code_bytes says 2: byte 41 falls in the one-byte range,
        // bytes 81 40 are the low end of the two-byte range, and the last range takes in every
        // four-byte code.
        codespaces["F2"] = std::make_shared<const std::vector<CorCodeSpaceRange>>(
            std::vector<CorCodeSpaceRange>{{1, 0x00, 0x80}, {2, 0x8140, 0xFEFE}, {4, 0, 0xFFFFFFFF}});
        CorFontVerticalMetrics vm2;
        vm2.base_font = "MinchoBold";
        vm2.ascent = 0.88f;
        vm2.descent = -0.12f;
        vertical["F2"] = vm2;

        // V has no Unicode or width map, so a lookup there finds nothing, while its vertical
        // metrics and w2 entries exist.
        code_bytes["V"] = 2;
        CorFontVerticalMetrics vmv;
        vmv.wmode = 1;
        vertical["V"] = vmv;
        w2["V"] = std::make_shared<const FontW2Map>(FontW2Map{{0x20, {-1.0f, 0.5f, 0.88f}}, {-1, {-0.5f, 0.25f, 0.5f}}});

        CorColorSpaceDef rgb;
        rgb.kind = ColorSpaceKind::DeviceRGB;
        rgb.components = 3;
        color_spaces["CS0"] = rgb;
        CorColorSpaceDef sep;
        sep.kind = ColorSpaceKind::Separation;
        sep.components = 1;
        sep.base_kind = ColorSpaceKind::DeviceCMYK;
        sep.base_components = 4;
        color_spaces["CS1"] = sep;
        CorColorSpaceDef pattern;
        pattern.kind = ColorSpaceKind::Pattern;
        pattern.base_kind = ColorSpaceKind::DeviceGray;
        pattern.base_components = 1;
        color_spaces["P"] = pattern;

        CorImageXObject image;
        image.width = 2;
        image.height = 2;
        image.filter = "CCITTFaxDecode";
        // The arguments are a count and a value: four bytes of 0x80.
        image.data = std::make_shared<const std::vector<uint8_t>>(4, 0x80);
        images["Im"] = image;
    }
};

// Builds a form that draws with the page's fonts; copying the maps shares the font data behind
// their pointers. nested_forms is left for the caller to set. The matrix halves and shifts, so
// point (100, 100) lands on (60, 60).
CorFormXObject form_of(const std::string& text, const FixedMaps& m) {
    CorFormXObject form;
    form.content = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
    auto fonts = std::make_shared<FormFontMaps>();
    fonts->font_unicode_map = m.unicode;
    fonts->font_width_map = m.widths;
    fonts->font_code_bytes_map = m.code_bytes;
    fonts->font_codespace_map = m.codespaces;
    fonts->font_vertical_metrics_map = m.vertical;
    fonts->font_w2_map = m.w2;
    form.fonts = std::move(fonts);
    form.matrix = {0.5f, 0, 0, 0.5f, 10, 10};
    return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FixedMaps maps;
    // The self-painting form lives for the process; its map refers to itself without owning.
    static const std::shared_ptr<const FormXObjectMap> self_forms = [] {
        // An owning pointer from the map to itself would be a reference cycle, hence the deleter
        // that does nothing. The raw pointer stays valid because self_forms keeps the map alive.
        auto forms = std::make_shared<FormXObjectMap>();
        (*forms)["Me"] = form_of("q BT /F1 9 Tf (me) Tj ET 1 0 0 1 3 3 cm /Me Do Q", maps);
        (*forms)["Me"].nested_forms = std::shared_ptr<const FormXObjectMap>(forms.get(), [](const FormXObjectMap*) {});
        return std::shared_ptr<const FormXObjectMap>(forms);
    }();

    const std::vector<uint8_t> content(data, data + size);
    // A copy, so that adding In leaves the static map alone; the copied Me still finds its nested
    // forms in the static map.
    FormXObjectMap page_forms = *self_forms;
    page_forms["In"] = form_of(std::string(content.begin(), content.end()), maps);
    auto forms = std::make_shared<const FormXObjectMap>(std::move(page_forms));
    auto images = std::make_shared<const ImageXObjectMap>(maps.images);

    CorTextExtractor ex;
    ex.begin_page(612, 792);
    const Rect clip{0, 0, 612, 792};
    const float ctm[6] = {1, 0, 0, 1, 0, 0};
    // Odd input sizes run with a clip of the whole page and even ones with none, so both cases are
    // reached: 5 bytes clip, 4 do not.
    CorPdfInterpreter::run(content, ex, maps.unicode, maps.widths, maps.code_bytes, maps.codespaces, maps.matrices,
                           maps.vertical, maps.w2, maps.color_spaces, forms, images, ctm, 0,
                           (size & 1) ? &clip : nullptr);
    CorPage page = ex.finish_page();
    // The text is dropped unchecked; the conversion itself is what is exercised here.
    std::string text = ex.get_text(page);
    (void)text;
    return 0;
}
