// The top-level entries of a dictionary held as text, with where each stands, for edits that
// change one entry and keep every other byte as it was written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct DictEntrySpan {
    std::string key;  // without '/', #xx escapes decoded
    size_t key_start = 0;
    size_t value_start = 0;
    size_t value_end = 0;
    std::string_view value(const std::string& text) const {
        return std::string_view(text).substr(value_start, value_end - value_start);
    }
};

// A name (without '/') with its #xx escapes decoded.
std::string decode_name(const std::string& raw);

// Entries of the first dictionary of the text, in order; `complete` (when given) tells whether
// the walk reached its closing ">>". A reference "n g R" is one value.
std::vector<DictEntrySpan> dict_entry_spans(const std::string& text, bool* complete = nullptr);

// The value text of entry `key` (name without '/'), its last entry where it stands more than once
// (as every reader takes it); empty when there is none.
std::string dict_entry(const std::string& text, const std::string& key);

// The text with the value of entry `key` replaced, and the key's earlier entries removed where
// it stands more than once; unchanged when there is none.
std::string replace_dict_value(const std::string& text, const std::string& key, const std::string& value);

// "/" and the name, with the bytes that would end it or are not printable written as #xx.
std::string written_name(const std::string& name);

// The text with entry `key` (name without '/') set to `value`: replaced as replace_dict_value does
// when there is one, else added before the dictionary's closing ">>". std::runtime_error when
// there is none and the walk does not reach that ">>" (a value it cannot delimit, a dictionary
// that never closes).
std::string set_dict_value(const std::string& text, const std::string& key, const std::string& value);

// The text without the entries `drop` accepts (key and value, the blank before the key stays).
std::string remove_dict_entries(const std::string& text, const std::function<bool(const DictEntrySpan&)>& drop);

// Object number of a value text "n g R"; 0 when it is not a reference.
int reference_number(std::string_view value);

}  // namespace corvane
