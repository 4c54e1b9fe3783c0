// Reading XObject resources from dictionary text: the /XObject dictionary of a resource
// dictionary, the dictionary of an XObject stream, a form's own /Resources and the decoded
// bytes of an XObject stream, shared by the form and image walks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/cor_pdf_object.h"

namespace CorExtract {

class CorPdfDocument;

// The referenced object's dictionary after "/XObject", else the inline dictionary; empty when
// there is none.
std::string xobject_dict_text(CorPdfDocument& doc, const std::string& resources);

// The dictionary of XObject `number` as the object reader takes it (a stream's is the one before its
// "stream" keyword, as an edit writes it back), and whether it is a stream with data; a stream not
// read yet is not copied for it (an image's data are not read to learn that it is one).
std::string xobject_dict_peek(CorPdfDocument& doc, int number, bool& has_data);

// A form's own resource text: the referenced object's dictionary after "/Resources", else the
// inline dictionary; empty when there is none.
std::string form_resources_text(CorPdfDocument& doc, const std::string& form_dict);

// Filter names of a stream dictionary's /Filter (a name or an array of names), abbreviations
// expanded; empty when there is none.
std::vector<std::string> stream_filter_names(const std::string& dict);

// The decoded bytes of image data `raw` under the stream dictionary `dict` (raw itself when no
// filter decodes them); a chain that ends in a filter the core does not decode (an image format
// such as DCTDecode) is decoded up to that filter, so that the bytes are the image file itself.
std::vector<uint8_t> decoded_image_bytes(CorPdfDocument& doc, const std::vector<uint8_t>& raw,
                                         const std::string& dict);

// decoded_image_bytes of an XObject stream, cached by object number in the document and shared
// by every map that uses them.
std::shared_ptr<const std::vector<uint8_t>> decoded_xobject_stream(CorPdfDocument& doc, int number, const CorPdfObject& obj,
                                                                   const std::string& dict);

}  // namespace CorExtract
