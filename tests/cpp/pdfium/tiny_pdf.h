// Builds small one-page PDFs for the PDFium bridge tests: a page with the given content stream,
// media box, optional /Rotate and optional /ExtGState resources.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tiny_pdf {

struct Page {
    // Not explicit, so a std::string holding a content stream converts to a Page with the default
    // box, no rotation and no graphics states.
    Page(std::string page_content = "") : content(std::move(page_content)) {}

    std::string content;
    std::string media_box = "0 0 612 792";
    int rotate = 0;
    std::string ext_gstates;  // body of the /ExtGState dictionary, e.g. "/G0 << /ca 0 >>"
};

// Objects are numbered by their place in the vector: 1 is the catalog, 2 the page tree, then a
// page and its content stream for each Page. Two pages give pages 3 and 5 with contents 4 and 6,
// so the push order below must match these numbers.
inline std::vector<uint8_t> build(const std::vector<Page>& pages) {
    std::vector<std::string> objects;  // object i + 1
    std::string kids;
    const size_t first_page = 3;
    for (size_t i = 0; i < pages.size(); ++i) {
        kids += std::to_string(first_page + 2 * i) + " 0 R ";
    }
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(pages.size()) + " >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + p.media_box + "]";
        if (p.rotate) page += " /Rotate " + std::to_string(p.rotate);
        page += " /Resources << ";
        if (!p.ext_gstates.empty()) page += "/ExtGState << " + p.ext_gstates + " >> ";
        page += ">> /Contents " + std::to_string(first_page + 2 * i + 1) + " 0 R >>";
        objects.push_back(page);
        // Length counts the content bytes alone; the newline before endstream is outside it.
        objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" +
                          p.content + "\nendstream");
    }
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte where "N 0 obj" starts; the first
        // is 9, just past the header line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, hence the zero padding and the space
        // before the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    // Size is one more than the number of objects because it counts the free entry 0.
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

inline std::vector<uint8_t> build(const Page& page) { return build(std::vector<Page>{page}); }

}  // namespace tiny_pdf
