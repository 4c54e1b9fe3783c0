// The characters poppler's text output gives on page 0 of the PDF read from standard input, one
// line each: left, top, right, bottom (points, from the page's top left), then the character in
// UTF-8. Built by bench/redact_drawn_property.py --poppler (needs Debian's libpoppler-cpp-dev).
#include <poppler-document.h>
#include <poppler-page.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

int main() {
    std::vector<char> data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(data.data(), int(data.size())));
    if (!doc || doc->pages() < 1) return 2;
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    if (!page) return 2;
    for (const poppler::text_box& box : page->text_list()) {
        const std::vector<char> utf8 = box.text().to_utf8();
        const std::string text(utf8.begin(), utf8.end());
        size_t pos = 0;
        for (int i = 0; pos < text.size(); ++i) {
            const unsigned char lead = static_cast<unsigned char>(text[pos]);
            const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            const poppler::rectf r = box.char_bbox(i);
            std::printf("%.3f %.3f %.3f %.3f %s\n", r.left(), r.top(), r.right(), r.bottom(),
                        text.substr(pos, len).c_str());
            pos += len;
        }
    }
    return 0;
}
