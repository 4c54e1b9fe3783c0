#include "editing/contents_wrap.h"

#include <stdexcept>
#include <string_view>

#include "document/dict_text.h"
#include "document/page_content_saver.h"
#include "document/pdf_lexer.h"
#include "editing/insert_text/font_embed.h"
#include "layout/interpreter_state.h"
#include "layout/state_nesting.h"

namespace Corvane {
namespace {

std::string ref(int n) { return std::to_string(n) + " 0 R "; }

// The "]" that closes the list of content streams opening at `open`, where the reader's list
// ends. One the reader cuts short (an array that never closes, read up to some later "]") cannot
// take the new streams: what is added there is read otherwise, or the object is not written.
size_t list_close(const std::string& text, size_t open, const std::string& page, const std::string& what) {
    bool closed = false;
    const size_t close = CorExtract::ref_list_close(text, open, &closed);
    if (!closed) throw std::runtime_error(page + what + " never closes: the new content cannot be listed in it");
    return close;
}

}  // namespace

std::string page_object_text(const CorExtract::CorPdfObject& page, const std::string& dict) {
    const std::string header = std::to_string(page.num) + " " + std::to_string(page.gen) + " obj\n";
    if (!page.has_stream) return header + dict + "\nendobj\n";
    return header + CorExtract::restate_stream_length(dict, page.raw.size()) + "\nstream\n" +
           std::string(page.raw.begin(), page.raw.end()) + "\nendstream\nendobj\n";
}

std::string make_wrapper_stream_object(int number, char op) {
    return std::to_string(number) + " 0 obj\n<< /Length 3 >>\nstream\n\n" + std::string(1, op) +
           "\n\nendstream\nendobj\n";
}

ContentsWrapIds page_wrap_ids(CorExtract::CorPdfDocument& doc, int page_index, const ContentsWrapIds& shared,
                              int& next_id, std::map<int, std::string>& added) {
    ContentsWrapIds ids = shared;
    std::vector<uint8_t> content = doc.get_page_content(page_index);
    const CorExtract::StateNesting nesting = CorExtract::state_nesting(content);
    const std::string page = "page " + std::to_string(page_index) + ": ";
    if (nesting.ends_inside_a_value)
        throw std::runtime_error(page + "its content ends inside a string, array, dictionary or inline image that "
                                        "never closes: what is added after it would not be drawn");
    if (nesting.deepest >= CorExtract::kMaxSaveDepth)
        throw std::runtime_error(page + "its content saves the graphics state " +
                                 std::to_string(CorExtract::kMaxSaveDepth) +
                                 " deep; enclosed for the new content, it would read otherwise");
    if (!nesting.unmatched_restores.empty()) {
        if (doc.page_content_exceeds_ceiling(page_index))
            throw std::runtime_error(page + "its content restores graphics states it never saved and is too large "
                                            "to be written anew without them");
        // Each such Q gives way to an empty compatibility section: an operator the Q was, it
        // still takes the operands before it from the operator after it ("(x) Q Tj" shows
        // nothing), and no reader does anything for it.
        static constexpr std::string_view kNothing = "BX EX";
        std::vector<uint8_t> rewritten;
        rewritten.reserve(content.size() + nesting.unmatched_restores.size() * (kNothing.size() - 1));
        size_t from = 0;
        for (size_t at : nesting.unmatched_restores) {
            rewritten.insert(rewritten.end(), content.begin() + static_cast<std::ptrdiff_t>(from),
                             content.begin() + static_cast<std::ptrdiff_t>(at));
            rewritten.insert(rewritten.end(), kNothing.begin(), kNothing.end());
            from = at + 1;
        }
        rewritten.insert(rewritten.end(), content.begin() + static_cast<std::ptrdiff_t>(from), content.end());
        const std::vector<uint8_t> packed = deflate_bytes(rewritten);
        ids.content_id = next_id++;
        added[ids.content_id] = std::to_string(ids.content_id) + " 0 obj\n<< /Filter /FlateDecode /Length " +
                                std::to_string(packed.size()) + " >>\nstream\n" +
                                std::string(packed.begin(), packed.end()) + "\nendstream\nendobj\n";
    }
    if (nesting.open_at_end > 0 || nesting.marked_open_at_end > 0 || nesting.in_text_at_end) {
        std::string close = nesting.in_text_at_end ? "ET\n" : "";
        for (size_t i = 0; i < nesting.marked_open_at_end; ++i) close += "EMC\n";
        for (size_t i = 0; i <= nesting.open_at_end; ++i) close += "Q\n";
        ids.Q_id = next_id++;
        added[ids.Q_id] = std::to_string(ids.Q_id) + " 0 obj\n<< /Length " + std::to_string(close.size()) +
                          " >>\nstream\n" + close + "\nendstream\nendobj\n";
    }
    return ids;
}

void wrap_page_contents(std::string& dict, int page_index, const ContentsWrapIds& ids,
                        const std::function<CorExtract::CorPdfObject(int)>& read_object) {
    const std::string page = "page " + std::to_string(page_index) + ": ";
    // The text may be a whole object ("n g obj << ... >> endobj"): keys are the dictionary's own.
    const size_t open = dict.find("<<");
    const size_t end = dict.rfind(">>");
    if (open == std::string::npos || end == std::string::npos || end < open)
        throw std::out_of_range("page dictionary has no end");
    size_t key = CorExtract::find_top_level_key(std::string_view(dict).substr(open), "/Contents");
    // A page without content (the reader found no /Contents to write anew) takes the new stream.
    if (key == std::string::npos) {
        dict.insert(end, CorExtract::entries_before_close(dict, open, end, " /Contents " + ref(ids.stream_id)));
        return;
    }
    key += open;
    const size_t value = CorExtract::value_start(dict, key + 9);
    if (value == std::string::npos) throw std::out_of_range("page dictionary has no end");
    const bool array = dict[value] == '[';
    const size_t close = array ? list_close(dict, value, page, "the array of its content streams") : 0;

    // The page's content written anew takes the place of its own streams.
    if (ids.content_id != 0) {
        const std::string wrapped =
            "[ " + ref(ids.q_id) + ref(ids.content_id) + ref(ids.Q_id) + ref(ids.stream_id) + "]";
        dict = dict.substr(0, open) + CorExtract::replace_contents_ref(dict.substr(open), wrapped);
        return;
    }
    if (array) {
        dict.insert(close, " " + ref(ids.Q_id) + ref(ids.stream_id));
        dict.insert(value + 1, " " + ref(ids.q_id));
        return;
    }
    int number = 0, generation = 0;
    if (!CorExtract::cv_parse_obj_ref(dict.c_str() + value, number, generation)) {
        // null: the page has no content, and the new stream takes its place.
        const bool null = dict.compare(value, 4, "null") == 0 &&
                          (value + 4 == dict.size() ||
                           CorExtract::is_pdf_space_or_delimiter(static_cast<unsigned char>(dict[value + 4])));
        if (null) {
            dict.replace(value, 4, ref(ids.stream_id));
            return;
        }
        throw std::invalid_argument(page + "its /Contents is neither an array nor an object reference");
    }
    const size_t after_ref = dict.find('R', value) + 1;
    // An array object lists the streams: the page is given its own list, the array's with the new
    // streams. The array object stays as it is, for any other page that names it.
    const CorExtract::CorPdfObject target = read_object(number);
    size_t first = 0;
    while (first < target.body.size() && CorExtract::is_pdf_space(static_cast<unsigned char>(target.body[first])))
        ++first;
    if (!target.has_stream && first < target.body.size() && target.body[first] == '[') {
        const size_t last = list_close(target.body, first, page, "the array of its content streams, object " +
                                                                     std::to_string(number) + ",");
        const std::string listed = target.body.substr(first + 1, last - first - 1);
        dict.replace(value, after_ref - value,
                     "[ " + ref(ids.q_id) + listed + " " + ref(ids.Q_id) + ref(ids.stream_id) + "]");
        return;
    }
    dict.insert(after_ref, " " + ref(ids.Q_id) + ref(ids.stream_id) + "]");
    dict.insert(value, "[ " + ref(ids.q_id));
}

}  // namespace Corvane
