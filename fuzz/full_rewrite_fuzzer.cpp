// The full rewrite on arbitrary input: open from memory, rewrite with and without a replaced
// page, with and without object streams, and read the result back. Whatever the input, a rewrite either fails or is one revision
// that opens again and rewrites again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/page_content_saver.h"
#include "editing/insert_text/font_embed.h"

namespace {

void check_and_reopen(const std::vector<uint8_t>& out) {
    if (out.empty()) return;
    std::string_view text(reinterpret_cast<const char*>(out.data()), out.size());
    if (text.substr(0, 5) != "%PDF-" || text.size() < 7 || text.substr(text.size() - 7) != "\n%%EOF\n") std::abort();
    auto again = CorExtract::CorPdfDocument::open_from_memory(out);
    if (again->root_id != 1) std::abort();
    again->count_pages();
    if (again->save_full_rewrite({}).empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto doc = CorExtract::CorPdfDocument::open_from_memory(bytes);
    check_and_reopen(doc->save_full_rewrite({}));

    std::map<int, CorExtract::CorPdfObject> objects;
    const int next = doc->get_max_obj_id() < 2147483647 ? doc->get_max_obj_id() + 1 : 0;
    if (!doc->page_ids.empty() && next > 0) {
        CorExtract::CorPdfObject page = doc->read_obj(doc->page_ids.front());
        page.dict = CorExtract::replace_contents_ref(page.dict, std::to_string(next) + " 0 R");
        page.body = page.dict;
        objects[doc->page_ids.front()] = page;
        CorExtract::CorPdfObject content;
        content.num = next;
        content.has_stream = true;
        content.dict = "<< >>";
        content.raw = {'q', ' ', 'Q'};
        objects[next] = content;
    }
    check_and_reopen(doc->save_full_rewrite(objects));
    check_and_reopen(doc->save_full_rewrite(objects, Corvane::deflate_bytes));  // object streams again
    return 0;
}
