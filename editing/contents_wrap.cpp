#include "editing/contents_wrap.h"

#include <stdexcept>
#include <string_view>

#include "document/dict_text.h"
#include "document/pdf_lexer.h"

namespace Corvane {
namespace {

constexpr const char* kWhite = " \t\r\n";

std::string ref(int n) { return std::to_string(n) + " 0 R "; }

// Puts q first and Q plus the new stream last inside the array text that starts at `open`.
// False when the array has no ']'.
bool wrap_array(std::string& text, size_t open, const ContentsWrapIds& ids) {
    size_t close = text.find(']', open);
    if (close == std::string::npos) return false;
    text.insert(close, " " + ref(ids.Q_id) + ref(ids.stream_id));
    text.insert(open + 1, " " + ref(ids.q_id));
    return true;
}

}  // namespace

std::string make_object_text(int number, int generation, const std::string& body) {
    return std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
}

std::string make_wrapper_stream_object(int number, char op) {
    return std::to_string(number) + " 0 obj\n<< /Length 3 >>\nstream\n\n" + std::string(1, op) +
           "\n\nendstream\nendobj\n";
}

void wrap_page_contents(std::string& dict, const ContentsWrapIds& ids,
                        const std::function<CorExtract::CorPdfObject(int)>& read_object,
                        std::map<int, std::string>& modified) {
    // The text may be a whole object ("n g obj << ... >> endobj"): keys are the dictionary's own.
    const size_t open = dict.find("<<");
    size_t key = open == std::string::npos ? std::string::npos
                                           : CorExtract::find_top_level_key(std::string_view(dict).substr(open), "/Contents");
    if (key != std::string::npos) key += open;
    if (key == std::string::npos) {
        size_t end = dict.rfind(">>");
        if (end == std::string::npos) throw std::out_of_range("page dictionary has no end");
        dict.insert(end, " /Contents " + ref(ids.stream_id));
        return;
    }
    size_t value = dict.find_first_not_of(kWhite, key + 9);
    if (value == std::string::npos) return;
    if (dict[value] == '[') {
        wrap_array(dict, value, ids);
        return;
    }
    int number = 0, generation = 0;
    if (!CorExtract::cv_parse_obj_ref(dict.c_str() + value, number, generation))
        throw std::invalid_argument("page /Contents is neither an array nor an object reference");
    const size_t after_ref = dict.find('R', value) + 1;
    CorExtract::CorPdfObject target = read_object(number);
    size_t body_start = target.body.find_first_not_of(kWhite);
    if (body_start != std::string::npos && target.body[body_start] == '[') {
        std::string body = target.body;
        if (wrap_array(body, body_start, ids)) {
            modified[number] = make_object_text(number, target.gen, body);
        }
        return;
    }
    dict.insert(after_ref, " " + ref(ids.Q_id) + ref(ids.stream_id) + "]");
    dict.insert(value, "[ " + ref(ids.q_id));
}

}  // namespace Corvane
