// Small documents for the XObject map tests: pages with given resource texts plus extra objects.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../document/pdf_fixture.h"

namespace CorExtract::testing {

// Catalog 1, page tree 2, pages at 100, 101, ... (one per resource text; a page whose text is empty
// has no /Resources); every page shares the empty content stream 99. `extra` adds or replaces
// objects below 99.
inline std::shared_ptr<CorPdfDocument> xobject_pdf(const std::vector<std::string>& page_resources,
                                                   const std::map<int, std::string>& extra) {
    std::map<int, std::string> objs;
    std::string kids;
    for (size_t i = 0; i < page_resources.size(); ++i) {
        const int n = 100 + static_cast<int>(i);
        kids += std::to_string(n) + " 0 R ";
        objs[n] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 99 0 R" +
                  (page_resources[i].empty() ? std::string() : " /Resources " + page_resources[i]) + " >>";
    }
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_resources.size()) + " >>";
    objs[99] = corvane_test::stream_body("");
    for (const auto& [n, body] : extra) objs[n] = body;
    return corvane_test::open_text(corvane_test::classic_pdf(objs));
}

inline std::string image_stream(const std::string& data, const std::string& extra = "/Width 1 /Height 1") {
    return corvane_test::stream_body(data, "/Type /XObject /Subtype /Image " + extra);
}

inline std::string form_stream(const std::string& content, const std::string& extra = "") {
    return corvane_test::stream_body(content, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + extra);
}

}  // namespace CorExtract::testing
