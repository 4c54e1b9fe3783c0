// Incremental savers on arbitrary input: open from memory, then save new page contents, form
// stream data and object texts. Whatever the input, a save either fails or returns the input
// followed by the update.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/page_content_saver.h"

namespace {

void require_prefix(const std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
    // An empty result counts as a save that failed and passes.
    if (out.empty()) return;
    // The length test comes first so that memcmp never reads past the end of `out`; an output
    // equal to the input also aborts, since an update must add bytes.
    if (out.size() <= size || std::memcmp(out.data(), data, size) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    auto doc = CorExtract::CorPdfDocument::open_from_memory(bytes);
    int pages = doc->count_pages();
    const std::vector<uint8_t> content = {'q', ' ', 'Q', '\n'};

    // Keys -1 and `pages` lie just outside the page range. With no pages, `pages` is 0 and the map
    // keeps the first entry for that key, the one with content.
    std::map<int, std::vector<uint8_t>> page_contents = {{0, content}, {-1, content}, {pages, {}}};
    // With one page this would overwrite page 0's content with nothing.
    if (pages > 1) page_contents[pages - 1] = {};
    std::map<int, std::vector<uint8_t>> streams;
    int n = 0;
    for (const auto& [num, offset] : doc->xref_offsets) {
        if (++n > 8) break;
        streams[num] = content;
    }
    require_prefix(doc->save_multiple_pages_content_incremental_to_bytes(page_contents, streams), data, size);
    require_prefix(doc->save_multiple_pages_content_incremental_to_bytes({{0, content}}, {}), data, size);

    std::map<int, std::string> replaced;
    for (int page : doc->page_ids) {
        // Counts distinct objects, so a repeated page id overwrites its entry without using up the
        // limit.
        if (replaced.size() >= 4) break;
        CorExtract::CorPdfObject obj = doc->read_obj(page);
        replaced[page] = std::to_string(page) + " " + std::to_string(obj.gen) + " obj\n" +
                         CorExtract::replace_contents_ref(obj.dict, "1 0 R") + "\nendobj";
        // The result is dropped: this call is only exercised.
        CorExtract::restate_stream_dict(obj.dict, 4);
    }
    int next = doc->get_max_obj_id();
    std::map<int, std::string> added;
    // At the largest int, `next + 1` would overflow, so nothing is added.
    if (next < 2147483647) added[next + 1] = std::to_string(next + 1) + " 0 obj\nnull\nendobj\n";
    require_prefix(doc->save_incremental_update(replaced, added), data, size);
    return 0;
}
