#include "layout/xobject_resources.h"

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/stream_decoder.h"

namespace CorExtract {

namespace {

std::string referenced_or_inline_dict(CorPdfDocument& doc, const std::string& text, const std::string& key) {
    std::string out;
    const int ref = CorPdfDocument::parse_ref_id_after_key(text, key);
    if (ref > 0) out = doc.read_obj(ref).dict;
    if (out.empty()) extract_dict_after_key(text, key, out);
    return out;
}

}  // namespace

std::string xobject_dict_text(CorPdfDocument& doc, const std::string& resources) {
    if (resources.empty()) return {};
    return referenced_or_inline_dict(doc, resources, "/XObject");
}

std::string xobject_dict_of(const CorPdfObject& obj) {
    const std::string& d = obj.dict;
    if (!d.empty() && d.find("/Subtype") != std::string::npos && d.find("/Resources") != std::string::npos) return d;
    std::string first = extract_first_dict(obj.body);
    return first.empty() ? d : first;
}

std::string form_resources_text(CorPdfDocument& doc, const std::string& form_dict) {
    return referenced_or_inline_dict(doc, form_dict, "/Resources");
}

std::shared_ptr<const std::vector<uint8_t>> decoded_xobject_stream(CorPdfDocument& doc, int number, const CorPdfObject& obj,
                                                                   const std::string& dict) {
    auto it = doc.xobject_stream_cache.find(number);
    if (it != doc.xobject_stream_cache.end()) return it->second;
    std::vector<uint8_t> decoded = decode_stream(obj.raw, dict, &doc);
    auto bytes = std::make_shared<const std::vector<uint8_t>>(decoded.empty() ? obj.raw : std::move(decoded));
    doc.xobject_stream_cache.emplace(number, bytes);
    return bytes;
}

}  // namespace CorExtract
