/*
 * Finds the XObject and resource dictionaries of a content level and decodes the streams they lead
 * to. decoded_xobject_stream looks in the document's cache first and on a miss goes through
 * decoded_image_bytes, which tries the full filter chain, then the chain without its final image
 * filter, and at last falls back to the raw bytes.
 */
#include "layout/xobject_resources.h"

#include <mutex>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/stream_decoder.h"

namespace CorExtract {

namespace {

// A reference is tried first; when there is none, or its object has an empty dictionary, the
// dictionary written inline after the key is taken. The result is empty when neither exists.
std::string referenced_or_inline_dict(CorPdfDocument& doc, const std::string& text, const std::string& key) {
    std::string out;
    const int ref = CorPdfDocument::parse_ref_id_after_key(text, key);
    if (ref > 0) out = doc.read_obj_shared(ref)->dict;
    if (out.empty()) extract_dict_after_key(text, key, out);
    return out;
}

// A chain ending in an image format, decoded without that last filter (with the matching
// /DecodeParms); empty for any other chain or when the shorter chain does not decode either.
std::vector<uint8_t> decode_all_but_last_filter(CorPdfDocument& doc, const std::vector<uint8_t>& raw,
                                                const std::string& dict) {
    const std::vector<std::string> names = stream_filter_names(dict);
    if (names.size() < 2) return {};
    const std::string& last = names.back();
    if (last != "DCTDecode" && last != "JPXDecode" && last != "CCITTFaxDecode" && last != "JBIG2Decode") return {};
    // Parameters are matched to filters by position, so a filter without any gets "null" to keep
    // the later ones aligned. For FlateDecode then DCTDecode the new dictionary names FlateDecode
    // alone, and decoding yields the still compressed JPEG data.
    const std::vector<std::string> parms = collect_decode_parms(dict, &doc);
    std::string shorter = "<< /Filter [";
    for (size_t i = 0; i + 1 < names.size(); ++i) shorter += " /" + names[i];
    shorter += " ] /DecodeParms [";
    for (size_t i = 0; i + 1 < names.size(); ++i)
        shorter += " " + (i < parms.size() && !parms[i].empty() ? parms[i] : std::string("null"));
    shorter += " ] >>";
    return decode_stream(raw, shorter, &doc);
}

}  // namespace

std::vector<std::string> stream_filter_names(const std::string& dict) {
    std::vector<std::string> names;
    const std::string single = parse_name_after_key(dict, "/Filter");
    // A lone name and an array both come out as a list, so callers need not tell them apart.
    if (!single.empty()) return {expand_filter_abbreviation(single)};
    size_t p = find_top_level_key(dict, "/Filter");
    if (p == std::string::npos) return names;
    // Steps over the seven characters of "/Filter" to reach its value.
    p += 7;
    while (p < dict.size() && is_pdf_space(static_cast<unsigned char>(dict[p]))) ++p;
    std::string array;
    if (p >= dict.size() || dict[p] != '[' || !extract_array_at(dict, p, array)) return names;
    // Starts behind the opening bracket and ends at the first place where no name can be read.
    size_t q = 1;
    std::string name;
    while (q < array.size() && read_name_token_at(array, q, array.size(), name))
        names.push_back(expand_filter_abbreviation(name));
    return names;
}

std::string xobject_dict_text(CorPdfDocument& doc, const std::string& resources) {
    if (resources.empty()) return {};
    return referenced_or_inline_dict(doc, resources, "/XObject");
}

std::string xobject_dict_peek(CorPdfDocument& doc, int number, bool& has_data) {
    std::string dict;
    if (doc.peek_stream_dict(number, dict, has_data)) return dict;
    // The full object is read only when the peek fails; has_data is then worked out from the
    // stream itself.
    const std::shared_ptr<const CorPdfObject> obj = doc.read_obj_shared(number);
    has_data = obj->has_stream && !obj->raw.empty();
    return obj->dict;
}

std::string form_resources_text(CorPdfDocument& doc, const std::string& form_dict) {
    return referenced_or_inline_dict(doc, form_dict, "/Resources");
}

std::vector<uint8_t> decoded_image_bytes(CorPdfDocument& doc, const std::vector<uint8_t>& raw,
                                         const std::string& dict) {
    std::vector<uint8_t> decoded = decode_stream(raw, dict, &doc);
    if (decoded.empty()) decoded = decode_all_but_last_filter(doc, raw, dict);
    // An empty result therefore means that raw was empty too; otherwise undecodable data comes
    // back as it was stored.
    return decoded.empty() ? raw : decoded;
}

std::shared_ptr<const std::vector<uint8_t>> decoded_xobject_stream(CorPdfDocument& doc, int number, const CorPdfObject& obj,
                                                                   const std::string& dict) {
    {
        std::lock_guard<std::recursive_mutex> lock(doc.cache_mutex);
        // The key is the object number alone, so obj and dict must belong to that number, or later
        // callers would get the wrong bytes.
        auto it = doc.xobject_stream_cache.find(number);
        if (it != doc.xobject_stream_cache.end()) return it->second;
    }
    // Decoded without the lock; a stream two threads decode at once is stored once, the first.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(decoded_image_bytes(doc, obj.raw, dict));
    std::lock_guard<std::recursive_mutex> lock(doc.cache_mutex);
    // emplace leaves an existing entry in place and returns it, so both threads share the same
    // bytes and the later copy is dropped.
    return doc.xobject_stream_cache.emplace(number, std::move(bytes)).first->second;
}

}  // namespace CorExtract
