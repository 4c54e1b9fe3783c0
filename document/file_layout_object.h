// Objects that describe how the input file is laid out rather than the document: object streams,
// cross-reference streams and linearization dictionaries.
#pragma once

#include <string>

#include "document/cor_pdf_object.h"

namespace CorExtract {

class CorPdfDocument;

// Whether `obj` is such an object. A file written anew leaves them out, writing null where
// something names one, so a reader that takes a value from a reference reads them as null too.
// A stream with no data bytes reads as a bare dictionary, so the type decides, not the data.
bool is_file_layout_object(const CorPdfObject& obj);

// The dictionary of object `num` as a value a reference gives: empty for no object, one that
// holds no dictionary, and a file layout object, which all read as null.
std::string referenced_dictionary(CorPdfDocument& doc, int num);

}  // namespace CorExtract
