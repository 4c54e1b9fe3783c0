#include "document/file_layout_object.h"

#include <string>
#include <string_view>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"

namespace CorExtract {

bool is_file_layout_object(const CorPdfObject& obj) {
    if (obj.dict.empty()) return false;
    const std::string type = parse_name_after_key(obj.dict, "/Type");
    if (type == "ObjStm" || type == "XRef") return true;
    // The dictionary's own key, found by the walk alone: a font naming /Linearized as a value, or
    // after a string or comment that never closes (where readers find keys by a plain search), is
    // a font.
    for (const TopLevelKey& key : top_level_keys(obj.dict))
        if (std::string_view(obj.dict).substr(key.key_start, key.key_end - key.key_start) == "/Linearized") return true;
    return false;
}

std::string referenced_dictionary(CorPdfDocument& doc, int num) {
    if (num < 1) return {};
    const std::shared_ptr<const CorPdfObject> obj = doc.read_obj_shared(num);
    return is_file_layout_object(*obj) ? std::string() : obj->dict;
}

}  // namespace CorExtract
