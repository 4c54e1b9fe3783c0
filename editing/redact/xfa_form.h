// The XFA form of a redacted document: its template and data hold the page's text and the
// fields' values again, in a layout of their own that no zone can be mapped onto, so it goes
// once the redaction removed anything. The AcroForm's fields stay.
#pragma once

#include <map>
#include <string>

#include "document/cor_pdf_document.h"

namespace corvane {

// Enters into `replaced` (object number -> new object body) the interactive form dictionary
// without /XFA, and the catalog without /NeedsRendering (which asks for the XFA to be drawn); an
// object already there is edited from that text. Nothing changes without an XFA form.
void drop_xfa_form(CorExtract::CorPdfDocument& doc, std::map<int, std::string>& replaced);

}  // namespace corvane
