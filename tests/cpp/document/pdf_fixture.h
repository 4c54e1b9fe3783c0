// Builds small PDFs in memory for the document-core tests.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"

namespace corvane_test {

inline std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::shared_ptr<CorExtract::CorPdfDocument> open_text(const std::string& s) {
    return CorExtract::CorPdfDocument::open_from_memory(bytes_of(s));
}

// Objects {number: text between "obj" and "endobj"} written in number order with a classic table
// and a trailer holding /Root 1 0 R plus `trailer_extra`. Offsets are recorded in `offsets`.
inline std::string classic_pdf(const std::map<int, std::string>& objects, const std::string& trailer_extra = "",
                               std::map<int, size_t>* offsets_out = nullptr) {
    std::string out = "%PDF-1.7\n";
    std::map<int, size_t> offsets;
    for (const auto& [num, body] : objects) {
        offsets[num] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    size_t xref = out.size();
    int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        char line[32];
        auto it = offsets.find(n);
        if (it == offsets.end())
            std::snprintf(line, sizeof line, "%010d 00000 f \n", 0);
        else
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R " + trailer_extra + ">>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    if (offsets_out) *offsets_out = offsets;
    return out;
}

inline std::string stream_body(const std::string& data, const std::string& extra = "") {
    return "<< /Length " + std::to_string(data.size()) + (extra.empty() ? "" : " " + extra) + " >>\nstream\n" + data +
           "\nendstream";
}

}  // namespace corvane_test
