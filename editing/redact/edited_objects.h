// Objects as the edits of one redaction leave them: an object already replaced is read from its
// new text, every other from the input.
#pragma once

#include <map>
#include <string>

#include "document/cor_pdf_document.h"

namespace corvane {

// The dictionary of object `number`: its text in `replaced` when it is there, else as read.
inline std::string edited_dict(CorExtract::CorPdfDocument& doc, int number, const std::map<int, std::string>& replaced) {
    auto r = replaced.find(number);
    return r != replaced.end() ? r->second : doc.read_obj_shared(number)->dict;
}

}  // namespace corvane
