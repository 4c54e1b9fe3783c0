// Small PDFs with font resources for the font map tests: pages 1..n, fonts from object 10 on.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../document/pdf_fixture.h"
#include "document/cor_pdf_document.h"
#include "fonts/font_widths.h"

namespace font_maps_test {

using corvane_test::classic_pdf;
using corvane_test::stream_body;

// One page whose /Font dictionary is `font_dict` (e.g. "<< /F1 10 0 R >>"); `objects` adds the
// fonts and whatever they refer to (numbers 10 and up).
inline std::shared_ptr<CorExtract::CorPdfDocument> one_page_doc(const std::string& font_dict,
                                                                std::map<int, std::string> objects) {
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font " + font_dict +
                 " >> /Contents 4 0 R >>";
    objects[4] = stream_body("BT ET");
    return corvane_test::open_text(classic_pdf(objects));
}

// A single font object 10 on one page under the name F1.
inline std::shared_ptr<CorExtract::CorPdfDocument> font_doc(const std::string& font,
                                                            std::map<int, std::string> objects = {}) {
    objects[10] = font;
    return one_page_doc("<< /F1 10 0 R >>", std::move(objects));
}

// A ToUnicode CMap stream with the given bfchar lines ("<41> <0391>").
inline std::string tounicode_stream(const std::string& bfchars, const std::string& extra_dict = "") {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        "1 beginbfchar\n" + bfchars + "\nendbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end";
    return stream_body(cmap, extra_dict);
}

inline std::vector<int> text_of(const CorExtract::FontUnicodeMap& map, int code) {
    auto it = map.find(code);
    return it == map.end() ? std::vector<int>{-1} : it->second;
}

inline std::vector<uint8_t> bytes_of_string(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::string corpus_dir() { return std::string(CORVANE_SOURCE_DIR) + "/../shared/corpus"; }

}  // namespace font_maps_test

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace font_maps_test {

inline std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/cpp/fonts/fixtures/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a block with another working directory, so the relative substitute font paths resolve (or
// not) as the test needs.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) old_ = buf;
        ok_ = chdir(dir.c_str()) == 0;
    }
    ~ScopedCwd() {
        if (!old_.empty() && chdir(old_.c_str()) != 0) {
        }
    }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

inline bool substitutes_installed() {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/resources/fonts/urw/NimbusSans-Regular.cff");
    return in.good();
}

inline float width_of(const CorExtract::FontWidthMap& w, int code) {
    auto it = w.find(code);
    return it == w.end() ? -99.0f : it->second;
}

}  // namespace font_maps_test
