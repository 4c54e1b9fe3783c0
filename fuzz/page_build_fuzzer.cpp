// The reading road end to end: a PDF in, every page built (content, fonts, colours, forms,
// images), then written as plain text and as page JSON with characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/cor_pdf_document.h"
#include "python/page_build.h"
#include "python/page_json.h"
#include "python/plain_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto doc = CorExtract::CorPdfDocument::open_from_memory(bytes);
    int pages = doc->count_pages();
    for (int i = 0; i < pages && i < 8; ++i) {
        CorExtract::BuiltPage built = CorExtract::build_page(doc, i);
        CorExtract::built_page_plain_text(built, true);
        std::string json;
        try {
            json = CorExtract::page_json_text(built, i, true, true);
        } catch (const nlohmann::json::type_error&) {
            continue;  // text that is not UTF-8 (a font name, say) is refused by the JSON writer
        }
        // The page JSON is the library's own form of its values: it reads back to itself.
        if (nlohmann::json::parse(json).dump() != json) __builtin_trap();
    }
    return 0;
}
