// The file a redaction hands back: the whole document written anew, so that neither the removed
// text nor any earlier revision of a rewritten page or form survives in the output bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/redact/content_rewriter.h"

namespace corvane {

// Page index to the page's new content, and the copies of streams painted where glyphs went, by
// their new object numbers. Each page gets one new Flate stream named by its /Contents (and the
// resources in `page_resources` when it has an entry there); each copy takes its source's
// dictionary (and its own resources when it has them) with the new data. Empty when nothing was
// written or the document cannot be rewritten (encrypted, no readable root, a page or copied
// stream whose dictionary cannot be taken over whole), with the reason in *why when given.
// `replaced_objects` (object number -> new body, e.g. a page without the annotations a zone
// removed) stand in for the input's; a page among them that also gets new content takes its new
// /Contents into that body.
std::vector<uint8_t> redacted_document_bytes(CorExtract::CorPdfDocument& doc,
                                             const std::map<int, std::vector<uint8_t>>& page_contents,
                                             const std::map<int, PlacementCopy>& copies,
                                             const std::map<int, std::string>& replaced_objects = {},
                                             const std::map<int, std::string>& page_resources = {},
                                             std::string* why = nullptr);

// The same bytes written to `path` (replaced as CorExtract::write_file_atomically does, which
// refuses a read-only target and a link that leads nowhere); false when there are none or the
// write failed or was refused, with the reason in *why when given.
bool write_redacted_document(CorExtract::CorPdfDocument& doc, const std::map<int, std::vector<uint8_t>>& page_contents,
                             const std::map<int, PlacementCopy>& copies, const std::string& path,
                             const std::map<int, std::string>& replaced_objects = {},
                             const std::map<int, std::string>& page_resources = {}, std::string* why = nullptr);

}  // namespace corvane
