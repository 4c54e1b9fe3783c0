// The file a redaction hands back: the whole document written anew, so that neither the removed
// text nor any earlier revision of a rewritten page or form survives in the output bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"

namespace corvane {

// Page index to the page's new content, and object number of a rewritten form stream to its new
// data. Each page gets one new Flate stream named by its /Contents; each form keeps its number
// and dictionary with the new data. Empty when nothing was written or the document cannot be
// rewritten (encrypted, no readable root). `replaced_objects` (object number -> new body, e.g. a
// page without the annotations a zone removed) stand in for the input's; a page among them that
// also gets new content takes its new /Contents into that body.
std::vector<uint8_t> redacted_document_bytes(CorExtract::CorPdfDocument& doc,
                                             const std::map<int, std::vector<uint8_t>>& page_contents,
                                             const std::map<int, std::vector<uint8_t>>& form_streams,
                                             const std::map<int, std::string>& replaced_objects = {});

// The same bytes written to `path` (replaced as CorExtract::write_file_atomically does, which
// refuses a read-only target and a link that leads nowhere); false when there are none or the
// write failed or was refused, with the reason in *why when given.
bool write_redacted_document(CorExtract::CorPdfDocument& doc, const std::map<int, std::vector<uint8_t>>& page_contents,
                             const std::map<int, std::vector<uint8_t>>& form_streams, const std::string& path,
                             const std::map<int, std::string>& replaced_objects = {}, std::string* why = nullptr);

}  // namespace corvane
