// Annotations a redaction zone touches: their appearance streams and /Contents are text a reader
// shows, so they leave the page's /Annots, and their pop-ups with them; the objects become null.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/redact/content_rewriter.h"

namespace corvane {

struct AnnotationRemoval {
    int removed = 0;                      // annotations taken off the page, pop-ups included
    // object number -> new object body: the page or its /Annots array, and null for each removed
    // annotation that is an object of its own
    std::map<int, std::string> replaced;
};

// Zones are in the page's user space, as annotation rectangles are.
AnnotationRemoval remove_annotations_in_zones(CorExtract::CorPdfDocument& doc, int page_index,
                                              const std::vector<RedactRect>& zones);

}  // namespace corvane
