// How a page's content nests its graphics states (and its marked content and text objects), read as the interpreter reads it (q_saves,
// Q_restores): what an editor must know to add a stream after the content, enclosed so that the
// content reads as before and the new stream starts in the page's first state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorExtract {

struct StateNesting {
    std::vector<size_t> unmatched_restores;  // where each Q that restores nothing stands
    size_t open_at_end = 0;                  // q saved or counted and not matched by the end
    size_t deepest = 0;                      // the most states saved at once
    size_t marked_open_at_end = 0;           // marked-content sequences open at the end
    bool in_text_at_end = false;             // a BT not yet ended
    // The content ends inside a string, array, dictionary or inline image that never closes:
    // whatever follows it is read as part of that, not as operators.
    bool ends_inside_a_value = false;
};

StateNesting state_nesting(const std::vector<uint8_t>& content);

}  // namespace CorExtract
