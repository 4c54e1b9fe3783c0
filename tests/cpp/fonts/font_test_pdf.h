// Small in-memory PDFs for the font-layer tests.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"

namespace corvane_font_test {

// Objects {number: text between "obj" and "endobj"}, a classic cross-reference table and a
// trailer with /Root 1 0 R.
inline std::shared_ptr<CorExtract::CorPdfDocument> open_pdf(const std::map<int, std::string>& objects) {
    std::string out = "%PDF-1.7\n";
    std::map<int, size_t> offsets;
    for (const auto& [num, body] : objects) {
        offsets[num] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    const size_t xref = out.size();
    const int size = objects.rbegin()->first + 1;
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        char line[32];
        auto it = offsets.find(n);
        if (it == offsets.end()) std::snprintf(line, sizeof line, "%010d 00000 f \n", 0);
        else std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return CorExtract::CorPdfDocument::open_from_memory(std::vector<uint8_t>(out.begin(), out.end()));
}

}  // namespace corvane_font_test
