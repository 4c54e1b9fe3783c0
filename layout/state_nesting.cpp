#include "layout/state_nesting.h"

#include <algorithm>
#include <string_view>

#include "document/inline_image_extent.h"
#include "layout/content_operands.h"
#include "layout/interpreter_state.h"

namespace CorExtract {

StateNesting state_nesting(const std::vector<uint8_t>& content) {
    StateNesting out;
    size_t saved = 0;
    size_t unsaved = 0;
    ContentToken token;
    std::string_view keyword;
    // The content is read with an operator after it, as a stream added after it would be: when
    // that operator is not read as one, the content ends inside a value.
    std::vector<uint8_t> read(content);
    read.insert(read.end(), {'\n', 'Q'});
    const size_t marker = content.size() + 1;
    out.ends_inside_a_value = true;
    const std::string_view text(reinterpret_cast<const char*>(read.data()), read.size());
    for (size_t pos = 0; pos < read.size();) {
        const ContentItem item = next_content_item(read.data(), read.size(), pos, token, keyword);
        if (item == ContentItem::End) break;
        if (item != ContentItem::Keyword) continue;
        if (static_cast<size_t>(keyword.data() - text.data()) == marker && keyword == "Q") {
            out.ends_inside_a_value = false;
            break;
        }
        switch (op_code(keyword)) {
            case "BI"_op:
                pos = find_inline_image_extent(text, pos).end;
                break;
            case "q"_op:
                if (q_saves(saved, unsaved)) out.deepest = std::max(out.deepest, ++saved);
                break;
            case "Q"_op:
                // A q is counted only while kMaxSaveDepth are saved: with nothing saved, the Q
                // matched nothing at all.
                if (Q_restores(saved, unsaved)) --saved;
                else if (saved == 0) out.unmatched_restores.push_back(static_cast<size_t>(keyword.data() - text.data()));
                break;
            case "BMC"_op:
            case "BDC"_op:
                ++out.marked_open_at_end;
                break;
            case "EMC"_op:
                if (out.marked_open_at_end > 0) --out.marked_open_at_end;
                break;
            case "BT"_op:
                out.in_text_at_end = true;
                break;
            case "ET"_op:
                out.in_text_at_end = false;
                break;
            default:
                break;
        }
    }
    out.open_at_end = saved + unsaved;
    return out;
}

}  // namespace CorExtract
