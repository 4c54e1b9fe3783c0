// Structure elements over redacted marked content: their /ActualText, /Alt and /E are a copy of
// the text that went, so they go too, on the element and on every element above it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "document/cor_pdf_document.h"

namespace corvane {

// `lost`: (object number of the page or form whose /StructParents names the marked content, MCID).
// Changed elements are entered into `replaced` (object number -> new object body); an element
// already there is edited from that text.
void strip_structure_text(CorExtract::CorPdfDocument& doc, const std::set<std::pair<int, int>>& lost,
                          std::map<int, std::string>& replaced);

}  // namespace corvane
