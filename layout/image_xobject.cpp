// get_page_image_xobject_map and the image walk: image dictionaries read as text.
#include "layout/image_xobject.h"

#include <climits>
#include <cstdlib>
#include <mutex>

#include "document/dict_text.h"
#include "document/literal_string.h"
#include "document/pdf_name_text.h"
#include "document/pdf_lexer.h"
#include "document/stream_decoder.h"
#include "layout/inline_image.h"
#include "layout/page_resources.h"
#include "layout/pdf_value_reader.h"
#include "layout/xobject_resources.h"

namespace CorExtract {

namespace {

bool is_space(char c) { return is_pdf_space(static_cast<unsigned char>(c)); }

// The image dictionary's own key: "/Decode" is neither the start of "/DecodeParms" nor an entry
// of the /DecodeParms dictionary. npos when absent.
size_t find_key(const std::string& text, const std::string& key) { return find_top_level_key(text, key); }

// Position of the value after key and white space; npos when the key is absent.
size_t value_after_key(const std::string& text, const std::string& key) {
    size_t p = find_key(text, key);
    if (p == std::string::npos) return p;
    p += key.size();
    while (p < text.size() && is_space(text[p])) ++p;
    return p;
}

int32_t int_after_key(CorPdfDocument* doc, const std::string& text, const std::string& key, int32_t def) {
    const size_t p = value_after_key(text, key);
    if (p == std::string::npos || p >= text.size()) return def;
    long v = std::strtol(text.c_str() + p, nullptr, 10);
    // An indirect size ("/Height 5 0 R") is the referenced integer, not the object number.
    int num = 0, gen = 0;
    if (doc && cv_parse_obj_ref(text.c_str() + p, num, gen) && num > 0) {
        const std::string body = trim_copy(doc->read_obj_shared(num)->body);
        v = body.empty() ? def : std::strtol(body.c_str(), nullptr, 10);
    }
    // A count past the 32-bit range is no size any image has; clamp rather than wrap.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The array at pos: balanced when it closes, else up to the first "]" as far as there is one.
std::string array_text_at(const std::string& text, size_t pos) {
    std::string out;
    if (extract_array_at(text, pos, out)) return out;
    const size_t close = text.find(']', pos);
    return close == std::string::npos ? text.substr(pos) : text.substr(pos, close - pos + 1);
}

std::vector<float> decode_numbers(const std::string& d) {
    std::vector<float> out;
    const size_t p = value_after_key(d, "/Decode");
    if (p == std::string::npos || p >= d.size() || d[p] != '[') return out;
    std::string array;
    if (!extract_array_at(d, p, array)) return out;
    const std::string inner = array.substr(1, array.size() - 2);
    const char* s = inner.c_str();
    const char* end = s + inner.size();
    while (s < end) {
        while (s < end && is_space(*s)) ++s;
        if (s >= end) break;
        const char* next = nullptr;
        const double v = parse_pdf_number(s, &next);
        if (next == s || (next < end && !is_space(*next) && !is_pdf_delimiter(*next))) break;
        out.push_back(static_cast<float>(v));
        s = next;
    }
    return out;
}

bool names_indexed(const std::string& cs) {
    return cs.find("/Indexed") != std::string::npos || cs.find("/I ") != std::string::npos ||
           cs.find("/I]") != std::string::npos;
}

std::vector<uint8_t> stream_bytes(CorPdfDocument& doc, const CorPdfObject& obj) {
    std::vector<uint8_t> out = decode_stream(obj.raw, obj.dict, &doc);
    return out.empty() ? obj.raw : out;
}

// The lookup of an Indexed array (its fourth element): a hex or literal string, or a reference
// to a stream or to a string object.
std::vector<uint8_t> indexed_lookup(CorPdfDocument* doc, const std::string& array, int depth = 0) {
    const std::vector<std::string> items = split_array_elements(array);
    if (items.size() < 4) return {};
    const std::string& lookup = items[3];
    std::vector<uint8_t> text(lookup.begin(), lookup.end());
    size_t pos = 0;
    if (lookup.size() >= 1 && lookup[0] == '<') return decode_hex_string_at(text, pos);
    if (lookup.size() >= 1 && lookup[0] == '(') return decode_literal_string_at(text, pos);
    int num = 0, gen = 0;
    if (!doc || depth > 0 || !cv_parse_obj_ref(lookup.c_str(), num, gen) || num < 1) return {};
    const std::shared_ptr<const CorPdfObject> stored = doc->read_obj_shared(num);
    const CorPdfObject& obj = *stored;
    if (obj.has_stream) return obj.raw.empty() ? std::vector<uint8_t>{} : stream_bytes(*doc, obj);
    // A string object holding the lookup: read it as the fourth element of a stand-in array.
    return indexed_lookup(doc, "[/Indexed /DeviceRGB 0 " + trim_copy(obj.body) + "]", depth + 1);
}

}  // namespace

CorImageXObject read_image_xobject(CorPdfDocument* doc, int number, const std::string& dict) {
    CorImageXObject img;
    img.object_number = number;
    img.width = int_after_key(doc, dict, "/Width", 0);
    img.height = int_after_key(doc, dict, "/Height", 0);
    img.bits_per_component = int_after_key(doc, dict, "/BitsPerComponent", 8);

    // The Indexed array, when there is one: inline, or the text of the object the value names.
    // The colour space and filter texts reach the outputs, so their names are read as text and
    // a palette written as a literal string of bytes is shown as a hex string; the palette
    // itself is read from the array as written.
    std::string indexed_array;
    img.color_space = name_bytes_as_utf8(parse_name_after_key(dict, "/ColorSpace"));  // decoded already
    if (img.color_space.empty()) {
        const size_t p = value_after_key(dict, "/ColorSpace");
        if (p != std::string::npos && p < dict.size() && dict[p] == '[') {
            indexed_array = array_text_at(dict, p);
        } else if (p != std::string::npos) {
            const int ref = CorPdfDocument::parse_ref_id_after_key(dict, "/ColorSpace");
            if (doc && ref > 0) {
                CorPdfObject cs = doc->read_obj(ref);
                indexed_array = trim_copy(cs.body.empty() ? cs.dict : cs.body);
            }
        }
        img.color_space = pdf_value_text(indexed_array);
    }

    img.decode = decode_numbers(dict);

    if (names_indexed(img.color_space) && !indexed_array.empty() && indexed_array[0] == '[') {
        img.palette = indexed_lookup(doc, indexed_array);
        if (img.palette.size() > kMaxPaletteBytes) img.palette.resize(kMaxPaletteBytes);
    }

    const size_t smask_at = find_key(dict, "/SMask");
    if (smask_at != std::string::npos) {
        const int ref = CorPdfDocument::parse_ref_id_after_key(dict.substr(smask_at), "/SMask");
        if (ref > 0) img.smask_object = ref;
    }

    img.filter = name_bytes_as_utf8(parse_name_after_key(dict, "/Filter"));  // decoded already
    if (img.filter.empty()) {
        const size_t p = value_after_key(dict, "/Filter");
        if (p != std::string::npos && p < dict.size() && dict[p] == '[') img.filter = pdf_value_text(array_text_at(dict, p));
    }
    return img;
}

CorImageXObject with_samples(CorPdfDocument& doc, const CorImageXObject& image) {
    CorImageXObject img = image;
    if (!image.inline_dict.empty()) {
        img.data = inline_image_samples(doc, image);
        return img;
    }
    const std::shared_ptr<const CorPdfObject> stored = doc.read_obj_shared(image.object_number);
    const CorPdfObject& obj = *stored;
    img.data = decoded_xobject_stream(doc, image.object_number, obj, obj.dict);
    if (image.smask_object > 0) {
        const std::shared_ptr<const CorPdfObject> stored_mask = doc.read_obj_shared(image.smask_object);
        const CorPdfObject& mask = *stored_mask;
        if (mask.has_stream && !mask.raw.empty())
            img.smask = std::make_shared<const std::vector<uint8_t>>(stream_bytes(doc, mask));
    }
    return img;
}

ImageXObjectMap collect_image_xobjects(CorPdfDocument& doc, const std::string& resources, ImageWalkState& state,
                                       int depth) {
    std::set<int>& visited = state.xobject_visited;
    ImageXObjectMap result;
    if (resources.empty()) return result;
    const std::string xobjects = xobject_dict_text(doc, resources);
    if (xobjects.empty()) return result;

    for (const auto& [name, number] : parse_resource_ref_map(xobjects)) {
        if (visited.count(number)) continue;
        if (result.size() >= kMaxImagesPerPage) break;
        auto known = state.images.find(number);
        if (known != state.images.end()) {
            result[name] = known->second;
            continue;
        }
        bool has_data = false;
        const std::string dict = xobject_dict_peek(doc, number, has_data);
        if (!has_data) continue;
        const std::string subtype = parse_name_after_key(dict, "/Subtype");
        if (subtype == "Image") {
            CorImageXObject img = read_image_xobject(&doc, number, dict);
            state.images[number] = img;
            result[name] = std::move(img);
        } else if (subtype == "Form") {
            std::string own = form_resources_text(doc, dict);
            if (own.empty()) own = resources;
            if (own == resources || depth >= kMaxImageFormDepth) continue;
            visited.insert(number);
            for (auto& [key, image] : collect_image_xobjects(doc, own, state, depth + 1)) {
                if (result.size() >= kMaxImagesPerPage) break;
                result[name + "_" + key] = std::move(image);
            }
        }
    }
    return result;
}

std::shared_ptr<const ImageXObjectMap> CorPdfDocument::get_page_image_xobject_map(int page_index) {
    return page_resources_map(*this, page_index, page_image_xobject_cache, resources_image_xobject_cache,
                              [&](const std::string& resources, ImageXObjectMap& map) {
                                  ImageWalkState state;
                                  map = collect_image_xobjects(*this, resources, state);
                              });
}

}  // namespace CorExtract
