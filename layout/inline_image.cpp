/*
 * Turns an inline image's short-form dictionary into an ordinary stream dictionary, so that
 * read_image_xobject and the stream decoder can take it like any other. read_inline_image expands
 * the dictionary, has it parsed without a document, and stores the expanded text beside a copy of
 * the still encoded data. inline_image_samples later needs only that record and a document: it
 * decodes the copy with the stored dictionary and trims unfiltered data to the size the dictionary
 * implies.
 */
#include "layout/inline_image.h"

#include <algorithm>
#include <vector>

#include "document/dict_text.h"
#include "document/pdf_lexer.h"
#include "document/stream_decoder.h"
#include "layout/xobject_resources.h"

namespace CorExtract {

namespace {

// The result views either a literal or the caller's text, so it stays valid as long as the text
// behind `key` does. An unlisted key, full names included, comes back unchanged.
std::string_view full_key(std::string_view key) {
    if (key == "/W") return "/Width";
    if (key == "/H") return "/Height";
    if (key == "/BPC") return "/BitsPerComponent";
    if (key == "/CS") return "/ColorSpace";
    if (key == "/F") return "/Filter";
    if (key == "/DP") return "/DecodeParms";
    if (key == "/D") return "/Decode";
    if (key == "/IM") return "/ImageMask";
    if (key == "/I") return "/Interpolate";
    return key;
}

std::string full_color_space_name(std::string_view name) {
    if (name == "/G") return "/DeviceGray";
    if (name == "/RGB") return "/DeviceRGB";
    if (name == "/CMYK") return "/DeviceCMYK";
    if (name == "/I") return "/Indexed";
    return std::string(name);
}

// Colour components of a colour space text as read_image_xobject gives it; 0 when unknown.
int components_of(const std::string& color_space) {
    if (color_space == "DeviceGray" || color_space == "CalGray") return 1;
    if (color_space == "DeviceRGB" || color_space == "CalRGB") return 3;
    if (color_space == "DeviceCMYK") return 4;
    // An indexed sample is a single palette index, however many components the base space has.
    if (color_space.rfind("[/Indexed", 0) == 0 || color_space.rfind("[ /Indexed", 0) == 0) return 1;
    return 0;
}

}  // namespace

std::string expanded_inline_image_dict(std::string_view d) {
    std::string out = "<<";
    std::string_view key;  // the key whose value is being read
    // A key given twice, under its full name and its abbreviation or twice alike ("/W 20 /Width
    // 10"), keeps its first entry: the later ones are left out, as their keys would otherwise
    // read as the last entry of a dictionary does.
    std::vector<std::string_view> keys;
    bool left_out = false;
    int depth = 0;
    size_t p = 0;
    while (true) {
        // White space and comments between tokens become one space; tokens written together
        // ("[/I /RGB") stay together.
        const size_t before = p;
        skip_ws_and_comments(d.data(), d.data() + d.size(), p);
        if (p >= d.size()) break;
        const size_t e = inline_image_token_end(d, p);
        const std::string_view t = d.substr(p, e - p);
        // The first token counts as spaced even with nothing before it, which sets it apart from
        // the opening "<<".
        const bool spaced = p > before || before == 0;
        p = e;
        const bool opens = t == "[" || t == "<<";
        const bool closes = t == "]" || t == ">>";
        if (depth == 0 && key.empty()) {
            // A key; anything that is not a name is kept as written and read as the readers of
            // stream dictionaries read it.
            key = t;
            const std::string_view full = full_key(t);
            left_out = !full.empty() && full[0] == '/' && std::find(keys.begin(), keys.end(), full) != keys.end();
            if (left_out) continue;
            keys.push_back(full);
            if (spaced) out += ' ';
            out += full;
            continue;
        }
        // Brackets are counted in a dropped value too: for a repeated "/D [1 0]" depth goes to 1
        // at "[" and back to 0 at "]", and only then is the next token read as a key.
        if (left_out) {
            if (opens) ++depth;
            if (closes && depth > 0) --depth;
            if (depth == 0) key = {};
            continue;
        }
        if (spaced) out += ' ';
        const std::string_view value_of = full_key(key);
        // Names are expanded at any depth of the value, so "[/I /RGB 255" becomes "[/Indexed
        // /DeviceRGB 255".
        if (!t.empty() && t[0] == '/' && value_of == "/ColorSpace") {
            out += full_color_space_name(t);
        } else if (t.size() > 1 && t[0] == '/' && value_of == "/Filter") {
            out += '/';
            out += expand_filter_abbreviation(std::string(t.substr(1)));
        } else {
            out += t;
        }
        // A value ends once depth is 0 again: at once for a single token, at the closing bracket
        // for an array. A stray closing token leaves depth at 0.
        if (opens) ++depth;
        if (closes && depth > 0) --depth;
        if (depth == 0) key = {};
    }
    out += " >>";
    return out;
}

std::shared_ptr<const CorImageXObject> read_inline_image(std::string_view content, const InlineImageExtent& extent,
                                                         bool with_data) {
    // Reversed bounds are turned away before their differences serve as lengths below.
    if (!extent.closed || extent.data_end <= extent.data_start || extent.dict_end < extent.dict_start) return nullptr;
    const std::string dict = expanded_inline_image_dict(content.substr(extent.dict_start, extent.dict_end - extent.dict_start));
    auto image = std::make_shared<CorImageXObject>(read_image_xobject(nullptr, 0, dict));
    const auto* first = reinterpret_cast<const uint8_t*>(content.data()) + extent.data_start;
    if (with_data)
        image->inline_data = std::make_shared<const std::vector<uint8_t>>(first, first + (extent.data_end - extent.data_start));
    image->inline_dict = dict;
    return image;
}

std::shared_ptr<const std::vector<uint8_t>> inline_image_samples(CorPdfDocument& doc, const CorImageXObject& image) {
    if (!image.inline_data) return nullptr;
    std::vector<uint8_t> data = decoded_image_bytes(doc, *image.inline_data, image.inline_dict);
    const std::string& dict = image.inline_dict;
    size_t mask_value = find_top_level_key(dict, "/ImageMask");
    if (mask_value != std::string::npos) {
        mask_value += std::string_view("/ImageMask").size();
        while (mask_value < dict.size() && dict[mask_value] == ' ') ++mask_value;
    }
    const bool mask = mask_value != std::string::npos && dict.compare(mask_value, 4, "true") == 0;
    // A mask is one bit per pixel whatever colour space or depth the record holds.
    const int components = mask ? 1 : components_of(image.color_space);
    const int64_t bits = mask ? 1 : image.bits_per_component;
    // Filtered data keeps its decoded length, as does an image whose component count is unknown
    // (0).
    if (components > 0 && image.width > 0 && image.height > 0 && bits > 0 && bits <= 16 &&
        stream_filter_names(image.inline_dict).empty()) {
        const uint64_t row = (static_cast<uint64_t>(image.width) * static_cast<uint64_t>(components) *
                                  static_cast<uint64_t>(bits) + 7) / 8;
        // Rows are padded to whole bytes: a 10 by 4 mask has 2-byte rows, so 9 bytes are cut to 8.
        // Dividing avoids an overflowing product in the test, and shorter data is left as it is.
        if (row > 0 && data.size() / row >= static_cast<uint64_t>(image.height)) data.resize(row * static_cast<uint64_t>(image.height));
    }
    return std::make_shared<const std::vector<uint8_t>>(std::move(data));
}

}  // namespace CorExtract
