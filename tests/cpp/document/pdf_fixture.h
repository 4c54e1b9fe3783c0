// Builds small PDFs in memory for the document-core tests.
#pragma once

#include <cstdio>
#include <cstdlib>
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

// A page tree of `pages` pages (catalog 1, page tree 2, page i at 3 + 2i with its content stream
// at 4 + 2i) sharing one Helvetica font resource /F1, as {number: body} for the builders here.
inline std::map<int, std::string> simple_pages(int pages, const std::string& content = "BT /F1 12 Tf 72 720 Td (Hello) Tj ET") {
    std::map<int, std::string> objs;
    int font = 3 + 2 * pages;
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        int n = 3 + 2 * i;
        kids += std::to_string(n) + " 0 R ";
        objs[n] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(n + 1) +
                  " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>";
        objs[n + 1] = stream_body(content);
    }
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    objs[font] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return objs;
}

// Objects written in number order, the ones in `packed` inside one unfiltered object stream, with
// an unfiltered cross-reference stream (/W [1 4 2]) whose dictionary holds /Root 1 0 R plus
// `trailer_extra`. With `hybrid` the direct objects get a classic table instead, and the
// cross-reference stream, which then places only the packed objects, is named by /XRefStm in
// that table's trailer. `prefix`, when given, is an earlier file that this one updates: it is
// written first and `prev` becomes /Prev.
inline std::string xref_stream_pdf(const std::map<int, std::string>& objects, const std::string& trailer_extra = "",
                                   const std::vector<int>& packed = {}, bool hybrid = false,
                                   const std::string& prefix = "", long long prev = -1) {
    std::string out = prefix.empty() ? std::string("%PDF-1.7\n") : prefix;
    std::map<int, size_t> offsets;
    std::map<int, std::pair<int, int>> in_stream;  // number -> (stream, index)
    int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
    auto is_packed = [&](int n) {
        for (int p : packed)
            if (p == n) return true;
        return false;
    };
    for (const auto& [num, body] : objects) {
        if (is_packed(num)) continue;
        offsets[num] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    if (!packed.empty()) {
        int stm = size++;
        std::string head, bodies;
        int index = 0;
        for (const auto& [num, body] : objects) {
            if (!is_packed(num)) continue;
            head += std::to_string(num) + " " + std::to_string(bodies.size()) + " ";
            bodies += body + "\n";
            in_stream[num] = {stm, index++};
        }
        head += "\n";
        offsets[stm] = out.size();
        out += std::to_string(stm) + " 0 obj\n" +
               stream_body(head + bodies, "/Type /ObjStm /N " + std::to_string(index) + " /First " +
                                              std::to_string(head.size())) +
               "\nendobj\n";
    }
    int xnum = size++;
    auto be = [](uint64_t v, int width) {
        std::string s;
        for (int i = width - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    std::string prev_text = prev >= 0 ? " /Prev " + std::to_string(prev) : "";
    std::string rows, index;
    for (int n = 0; n < size; ++n) {
        if (hybrid && !in_stream.count(n)) continue;  // the table places every direct object
        index += std::to_string(n) + " 1 ";
        if (n == xnum) {
            rows += "\x01" + be(out.size(), 4) + be(0, 2);
        } else if (in_stream.count(n)) {
            rows += "\x02" + be(static_cast<uint64_t>(in_stream[n].first), 4) + be(static_cast<uint64_t>(in_stream[n].second), 2);
        } else if (offsets.count(n)) {
            rows += "\x01" + be(offsets[n], 4) + be(0, 2);
        } else {
            rows += std::string("\x00", 1) + be(0, 4) + be(n == 0 ? 65535 : 0, 2);
        }
    }
    size_t xoff = out.size();
    std::string xdict = "/Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Index [" + index + "]";
    if (!hybrid) xdict += " /Root 1 0 R" + prev_text + (trailer_extra.empty() ? "" : " " + trailer_extra);
    out += std::to_string(xnum) + " 0 obj\n" + stream_body(rows, xdict) + "\nendobj\n";
    if (!hybrid) return out + "startxref\n" + std::to_string(xoff) + "\n%%EOF\n";

    offsets[xnum] = xoff;
    size_t table = out.size();
    out += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [num, off] : offsets) {
        char line[48];
        std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", num, off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /XRefStm " + std::to_string(xoff) + prev_text +
           " " + trailer_extra + ">>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return out;
}

// A classic-table update appended to `base`: the objects, a table over them and a trailer with
// /Prev naming the base's last section.
inline std::string append_classic_update(const std::string& base, const std::map<int, std::string>& objects,
                                         int size, const std::string& trailer_extra = "") {
    size_t sx = base.rfind("startxref");
    long long prev = std::atoll(base.c_str() + sx + 9);
    std::string out = base;
    std::map<int, size_t> offsets;
    for (const auto& [num, body] : objects) {
        offsets[num] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    size_t table = out.size();
    out += "xref\n";
    for (const auto& [num, off] : offsets) {
        char line[48];
        std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", num, off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " + std::to_string(prev) + " " +
           trailer_extra + ">>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return out;
}

}  // namespace corvane_test
