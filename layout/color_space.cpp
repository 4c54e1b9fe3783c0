/*
 * Parses the text of PDF colour-space values into CorColorSpaceDef records.
 * load_color_space_resources splits a dictionary into entries and sends each through parse_value,
 * which handles names itself and passes references to parse_indirect and arrays to
 * parse_color_space_array; these call back into parse_value for nested spaces. A depth count
 * passed down through these calls ends cycles. One ParseMemo per dictionary is shared by them to
 * reuse results and limit sample data; the two public single-value parsers pass none.
 * color_space_dict_text supplies the dictionary text from the resources.
 */
#include "layout/color_space.h"

#include <cctype>
#include <tuple>
#include <utility>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/pdf_lexer.h"
#include "document/pdf_name_text.h"
#include "document/stream_decoder.h"
#include "layout/icc_profile.h"
#include "layout/pdf_function.h"
#include "layout/pdf_value_reader.h"

namespace CorExtract {

namespace {

// Results of one /ColorSpace dictionary's parse by (entry name or object number, depth). Many
// entries may name one large entry (or object), such as an Indexed space with a big lookup
// string; without this each of them would split that value again.
//
// Tint functions are loaded once per (text, inputs, outputs) and copied into each space that uses
// them. Every sample table loaded or copied counts against one budget per dictionary; past it,
// spaces get no function and convert through their fallbacks, so thousands of entries naming one
// large table cannot each hold a copy of it.
struct ParseMemo {
    // The depth belongs to the key because a value met deeper runs into kMaxColorSpaceDepth sooner
    // and may resolve to less.
    std::map<std::pair<std::string, int>, CorColorSpaceDef> names;
    std::map<std::pair<int, int>, CorColorSpaceDef> objects;
    std::map<std::tuple<std::string, int, int>, CorColorSpaceDef> functions;
    // Stays at or below kMaxSampleBytesPerDictionary; admit_samples and its unsigned subtraction
    // depend on that.
    size_t sample_bytes = 0;
};

constexpr size_t kMaxSampleBytesPerDictionary = size_t{16} << 20;

// Touches only the function's fields, so the target's kind, component counts and base survive. A
// function field added to CorColorSpaceDef must be copied here too, or spaces served from the memo
// lose it.
void copy_function(const CorColorSpaceDef& from, CorColorSpaceDef& to) {
    to.has_function = from.has_function;
    to.function_type = from.function_type;
    to.function_inputs = from.function_inputs;
    to.function_outputs = from.function_outputs;
    to.exponent = from.exponent;
    to.domain = from.domain;
    to.range = from.range;
    to.c0 = from.c0;
    to.c1 = from.c1;
    to.sample_size = from.sample_size;
    to.bits_per_sample = from.bits_per_sample;
    to.encode = from.encode;
    to.decode = from.decode;
    to.samples = from.samples;
}

// Counts d's sample table against the budget, or drops d's function when it does not fit.
void admit_samples(ParseMemo& memo, CorColorSpaceDef& d) {
    if (d.samples.empty()) return;
    // Subtracting avoids an overflowing sum. With 10 MiB counted, a 7 MiB table is refused, yet a
    // later 5 MiB one still fits.
    if (d.samples.size() <= kMaxSampleBytesPerDictionary - memo.sample_bytes) {
        memo.sample_bytes += d.samples.size();
        return;
    }
    // A default record clears the function but leaves the kind and base, from which the colour can
    // still be approximated.
    copy_function(CorColorSpaceDef{}, d);
}

CorColorSpaceDef parse_value(const std::string& text, CorPdfDocument* doc, const ColorSpaceEntryMap* entries,
                             int depth, ParseMemo* memo);
CorColorSpaceDef parse_indirect(int obj_num, CorPdfDocument* doc, const ColorSpaceEntryMap* entries, int depth,
                                ParseMemo* memo);

CorColorSpaceDef with_kind(int32_t kind, int32_t components) {
    CorColorSpaceDef d;
    d.kind = kind;
    d.components = components;
    return d;
}

bool parse_reference(const std::string& text, int& num) {
    int gen = 0;
    return cv_parse_obj_ref(text.c_str(), num, gen) && num > 0;
}

// Components a tint function must produce when the alternate space does not say.
int32_t outputs_for_alternate(const CorColorSpaceDef& alternate) {
    if (alternate.components > 0) return alternate.components;
    switch (alternate.kind) {
        case ColorSpaceKind::DeviceGray: return 1;
        case ColorSpaceKind::DeviceRGB: return 3;
        case ColorSpaceKind::DeviceCMYK: return 4;
        case ColorSpaceKind::Lab: return 3;
        default: return 0;
    }
}

// Alternate space (element 3) and tint transform (element 4) of Separation and DeviceN.
void parse_tint_space(const std::vector<std::string>& elements, CorPdfDocument* doc, const ColorSpaceEntryMap* entries,
                      int depth, ParseMemo* memo, CorColorSpaceDef& out) {
    // out.components must be set before the call, since it is passed on as the function's input
    // count. A missing tint element still leaves the base kind for the fallbacks.
    if (elements.size() < 3) return;
    CorColorSpaceDef alternate = parse_value(elements[2], doc, entries, depth + 1, memo);
    out.base_kind = alternate.kind;
    out.base_components = alternate.components;
    if (elements.size() < 4) return;
    const int32_t outputs = outputs_for_alternate(alternate);
    // The key below holds no depth, so a load at the limit bypasses the memo and can't be handed
    // to a shallower space.
    if (!memo || depth + 1 >= kMaxColorSpaceDepth) {
        load_pdf_function(elements[3], doc, out.components, outputs, out, depth + 1);
        return;
    }
    auto key = std::make_tuple(trim_copy(elements[3]), out.components, outputs);
    auto hit = memo->functions.find(key);
    if (hit == memo->functions.end()) {
        // Once the budget is spent, no further function streams are even decoded.
        if (memo->sample_bytes >= kMaxSampleBytesPerDictionary) return;
        CorColorSpaceDef loaded;
        load_pdf_function(elements[3], doc, out.components, outputs, loaded, depth + 1);
        // The memo's own copy counts, and so does each space's copy below. A 3 MiB table costs 6
        // MiB for the first space and 3 for each further one: the fourth reaches 15, the fifth
        // goes without a function.
        admit_samples(*memo, loaded);
        // Failed and refused loads are stored as well, so the same text isn't loaded again.
        hit = memo->functions.emplace(std::move(key), std::move(loaded)).first;
    }
    if (!hit->second.has_function) return;
    copy_function(hit->second, out);
    admit_samples(*memo, out);
}

CorColorSpaceDef parse_color_space_array(const std::string& text, CorPdfDocument* doc,
                                         const ColorSpaceEntryMap* entries, int depth, ParseMemo* memo) {
    std::vector<std::string> elements = split_array_elements(text);
    if (elements.empty()) return CorColorSpaceDef{};
    const std::string family = read_first_name_token(elements[0]);
    const int next = depth + 1;

    if (family == "ICCBased") {
        CorColorSpaceDef d = with_kind(ColorSpaceKind::ICCBased, 3);
        if (elements.size() < 2) return d;
        const std::string& stream = elements[1];
        int num = 0;
        if (parse_reference(stream, num)) {
            CorColorSpaceDef inner = parse_indirect(num, doc, entries, next, memo);
            // A stream with a positive /N has already been reduced to one of these kinds. Another
            // result, such as Lab, passes on only its component count.
            if (inner.kind == ColorSpaceKind::DeviceGray || inner.kind == ColorSpaceKind::DeviceRGB ||
                inner.kind == ColorSpaceKind::DeviceCMYK || inner.kind == ColorSpaceKind::ICCBased)
                return inner;
            d.components = inner.components > 0 ? inner.components : 3;
            return d;
        }
        // A dictionary written in place has no profile data to read, so /N alone picks the device
        // space.
        if (stream.compare(0, 2, "<<") == 0) {
            int n = parse_int_after_key(stream, "/N", 0);
            if (n == 1) return with_kind(ColorSpaceKind::DeviceGray, 1);
            if (n == 3) return with_kind(ColorSpaceKind::DeviceRGB, 3);
            if (n == 4) return with_kind(ColorSpaceKind::DeviceCMYK, 4);
            d.components = n > 0 ? n : 3;
        }
        return d;
    }
    if (family == "Lab") {
        CorColorSpaceDef d = color_space_from_name("Lab");
        if (elements.size() >= 2 && elements[1].compare(0, 2, "<<") == 0) {
            ColorSpaceEntryMap params = parse_dict_entries(elements[1]);
            auto it = params.find("WhitePoint");
            if (it != params.end()) {
                std::vector<float> wp = parse_float_array(it->second);
                if (wp.size() >= 3 && wp[0] > 0.0f && wp[1] > 0.0f && wp[2] > 0.0f) d.white_point = {wp[0], wp[1], wp[2]};
            }
        }
        return d;
    }
    if (family == "Separation") {
        CorColorSpaceDef d = with_kind(ColorSpaceKind::Separation, 1);
        parse_tint_space(elements, doc, entries, depth, memo, d);
        return d;
    }
    if (family == "DeviceN") {
        CorColorSpaceDef d = with_kind(ColorSpaceKind::DeviceN, 1);
        if (elements.size() >= 2 && !elements[1].empty() && elements[1][0] == '[') {
            int32_t names = 0;
            for (const std::string& colorant : split_array_elements(elements[1]))
                if (!read_first_name_token(colorant).empty()) ++names;
            d.components = std::max<int32_t>(names, 1);
        }
        parse_tint_space(elements, doc, entries, depth, memo, d);
        return d;
    }
    if (family == "Indexed" || family == "I") {
        CorColorSpaceDef d = with_kind(ColorSpaceKind::Indexed, 1);
        if (elements.size() >= 2) {
            CorColorSpaceDef base = parse_value(elements[1], doc, entries, next, memo);
            d.base_kind = base.kind;
            d.base_components = base.components;
        }
        return d;
    }
    if (family == "Pattern") {
        CorColorSpaceDef d = with_kind(ColorSpaceKind::Pattern, 0);
        if (elements.size() >= 2) {
            CorColorSpaceDef under = parse_value(elements[1], doc, entries, next, memo);
            d.base_kind = under.kind;
            d.base_components = under.components;
            // Operands set with a pattern are in the space beneath, so the count is taken from
            // there; a bare Pattern has 0.
            d.components = d.base_components;
        }
        return d;
    }
    // Reached by arrays such as [/DeviceRGB] and by CalGray and CalRGB, whose parameter
    // dictionaries are not read.
    CorColorSpaceDef d = color_space_from_name(family);
    return d.kind != ColorSpaceKind::None ? d : CorColorSpaceDef{};
}

}  // namespace

// The calibrated families are treated as their device counterparts. Families that need an array,
// such as Separation, give None here, and parse_value then tries the name as an entry.
CorColorSpaceDef color_space_from_name(const std::string& name) {
    if (name == "G" || name == "DeviceGray" || name == "CalGray") return with_kind(ColorSpaceKind::DeviceGray, 1);
    if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB") return with_kind(ColorSpaceKind::DeviceRGB, 3);
    if (name == "DeviceCMYK" || name == "CMYK") return with_kind(ColorSpaceKind::DeviceCMYK, 4);
    if (name == "Lab") return with_kind(ColorSpaceKind::Lab, 3);
    if (name == "Pattern") return with_kind(ColorSpaceKind::Pattern, 0);
    return CorColorSpaceDef{};
}

namespace {

CorColorSpaceDef parse_value(const std::string& text, CorPdfDocument* doc, const ColorSpaceEntryMap* entries,
                             int depth, ParseMemo* memo) {
    // Entries can name each other: with /A set to /B and /B to /A, each step adds one to the depth
    // until this test ends the chain with an empty record.
    if (depth >= kMaxColorSpaceDepth) return CorColorSpaceDef{};
    std::string t = trim_copy(text);
    if (t.empty()) return CorColorSpaceDef{};
    if (t[0] == '/') {
        std::string name = read_first_name_token(t);
        CorColorSpaceDef d = color_space_from_name(name);
        if (d.kind != ColorSpaceKind::None) return d;
        if (entries) {
            auto it = entries->find(name);
            if (it == entries->end()) return CorColorSpaceDef{};
            if (!memo) return parse_value(it->second, doc, entries, depth + 1, memo);
            auto key = std::make_pair(name, depth + 1);
            auto hit = memo->names.find(key);
            if (hit == memo->names.end()) {
                CorColorSpaceDef resolved = parse_value(it->second, doc, entries, depth + 1, memo);
                hit = memo->names.emplace(std::move(key), std::move(resolved)).first;
            }
            // The memo keeps its record whole; if the budget refuses this copy, only the copy
            // loses its function.
            CorColorSpaceDef copy = hit->second;
            admit_samples(*memo, copy);
            return copy;
        }
        return CorColorSpaceDef{};
    }
    int num = 0;
    if (parse_reference(t, num)) return parse_indirect(num, doc, entries, depth + 1, memo);
    if (t[0] == '[') return parse_color_space_array(t, doc, entries, depth, memo);
    return CorColorSpaceDef{};
}

CorColorSpaceDef parse_object(int obj_num, CorPdfDocument* doc, const ColorSpaceEntryMap* entries, int depth,
                              ParseMemo* memo) {
    const std::shared_ptr<const CorPdfObject> stored = doc->read_obj_shared(obj_num);
    const CorPdfObject& obj = *stored;
    int n = 0;
    if (obj.has_stream && !obj.dict.empty()) {
        // /N of 1 or 4 settles the space without decoding the profile, and 3 goes on to read it. A
        // value of 0 or less means no ICC stream, so the object's text is parsed instead.
        n = parse_int_after_key(obj.dict, "/N", 0);
        if (n == 1) return with_kind(ColorSpaceKind::DeviceGray, 1);
        if (n == 4) return with_kind(ColorSpaceKind::DeviceCMYK, 4);
        if (n > 0 && n != 3) return with_kind(ColorSpaceKind::ICCBased, n);
    }
    if (n != 3) {
        std::string body = trim_copy(obj.body);
        if (!body.empty()) return parse_value(body, doc, entries, depth + 1, memo);
        std::string dict = trim_copy(obj.dict);
        if (!dict.empty()) return parse_value(dict, doc, entries, depth + 1, memo);
        return CorColorSpaceDef{};
    }
    CorColorSpaceDef d = with_kind(ColorSpaceKind::ICCBased, 3);
    if (obj.raw.empty()) return d;
    std::vector<uint8_t> profile = decode_stream(obj.raw, obj.dict, doc);
    // When decoding yields nothing, the stored bytes are tried as the profile. If d stays
    // uncalibrated, its colours convert as DeviceRGB.
    read_icc_rgb_calibration(profile.empty() ? obj.raw : profile, d);
    return d;
}

CorColorSpaceDef parse_indirect(int obj_num, CorPdfDocument* doc, const ColorSpaceEntryMap* entries, int depth,
                                ParseMemo* memo) {
    // parse_object uses doc unchecked, so the null test here protects it.
    if (obj_num <= 0 || depth >= kMaxColorSpaceDepth || !doc) return CorColorSpaceDef{};
    if (!memo) return parse_object(obj_num, doc, entries, depth, memo);
    auto key = std::make_pair(obj_num, depth);
    auto hit = memo->objects.find(key);
    // parse_object runs before the insertion, so a self-referring object finds no half-made
    // record; it recurses with greater depths until the limit.
    if (hit == memo->objects.end()) hit = memo->objects.emplace(key, parse_object(obj_num, doc, entries, depth, memo)).first;
    CorColorSpaceDef copy = hit->second;
    admit_samples(*memo, copy);
    return copy;
}

}  // namespace

CorColorSpaceDef parse_color_space_value(const std::string& text, CorPdfDocument* doc,
                                         const ColorSpaceEntryMap* entries, int depth) {
    return parse_value(text, doc, entries, depth, nullptr);
}

CorColorSpaceDef parse_icc_based_color_space(int obj_num, CorPdfDocument* doc, const ColorSpaceEntryMap* entries,
                                             int depth) {
    return parse_indirect(obj_num, doc, entries, depth, nullptr);
}

void load_color_space_resources(CorPdfDocument* doc, const std::string& dict_text, ColorSpaceMap& map) {
    if (dict_text.empty()) return;
    const ColorSpaceEntryMap entries = parse_dict_entries(dict_text);
    // Keys are names and object numbers without their dictionary, so a memo must not outlive this
    // call.
    ParseMemo memo;
    for (const auto& [name, value] : entries) {
        if (name.empty() || value.empty()) continue;
        // A value that can't be parsed is stored too; resolve_color_space then returns that empty
        // record, not the current space.
        map[decode_name_escapes(name)] = parse_value(value, doc, &entries, 0, &memo);
    }
}

std::string color_space_dict_text(CorPdfDocument& doc, const std::string& resources) {
    std::string text;
    int ref = CorPdfDocument::parse_ref_id_after_key(resources, "/ColorSpace");
    if (ref > 0) {
        const std::shared_ptr<const CorPdfObject> stored = doc.read_obj_shared(ref);
        const CorPdfObject& obj = *stored;
        text = obj.dict.empty() ? extract_first_dict(obj.body) : obj.dict;
    }
    // An inline dictionary is the fallback when there is no reference or it gave no text. An empty
    // result makes load_color_space_resources return with map unchanged.
    if (text.empty()) extract_dict_after_key(resources, "/ColorSpace", text);
    return text;
}

}  // namespace CorExtract
