// Queries on PDF dictionaries and arrays held as text: a dictionary's own keys, balanced cutting
// of "<<" ... ">>" and "[" ... "]" over strings and comments, small value readers and token readers.
// Nothing here reports an error: absent or malformed values give the documented default.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/pdf_lexer.h"

namespace CorExtract {

class CorPdfDocument;

// Index of the first occurrence of key that is a whole key: followed by white space, one of
// ( ) / < > [ ], or the end of the text (so "/W" does not match inside "/W2" or "/WXYZAB+Font").
// npos when there is none.
size_t find_whole_key(const std::string& text, std::string_view key);

// Index of key among the dictionary's own keys when the text (after white space) is a
// dictionary: inner dictionaries, arrays, strings, comments and values are stepped over, so an
// annotation's /Contents, a descendant font's /Subtype or a name value that spells the key is not
// taken for it. A key the dictionary holds twice gives its last entry, the one other readers
// take. Text that is no dictionary gives the first whole key, as find_whole_key. With
// `follows`, a key also matches when a longer name starts with it and `follows` accepts the byte
// after it. npos when absent.
size_t find_top_level_key(std::string_view text, std::string_view key, bool (*follows)(char) = nullptr);

// Where the value of the dictionary's own key `key` starts, past white space: the key found as
// find_top_level_key finds it, or written with #xx escapes that decode to it ("/Cont#65nts"), as
// every reader decodes names; the last of them where the key stands more than once. npos when
// absent or when the text ends after the key.
size_t top_level_value(std::string_view text, std::string_view key);

// Where the value of a key that ends at `pos` starts, as the "..._after_key" readers take it: past
// white space (NUL, form feed and vertical tab too), npos at the end of the text.
size_t value_start(std::string_view text, size_t pos);

// `entries` as they must be written before the ">>" at `close` of the dictionary that opens at
// `open` in `text` to read as entries: after a last key that has no value, null first, or that
// key would take the first new key for its value and the pairs after it would shift.
std::string entries_before_close(std::string_view text, size_t open, size_t close, std::string_view entries);

// The dictionary's own keys (without their slash) with the position of each one's value, in
// order; empty when the text is no dictionary.
std::vector<std::pair<std::string, size_t>> top_level_entries(std::string_view text);

// The same keys as spans: where each key's slash stands, where the key ends and where its value
// starts (after white space). `closed`, when given, tells whether the walk reached the
// dictionary's ">>" with every string, array and inner dictionary closed.
struct TopLevelKey {
    size_t key_start = 0;
    size_t key_end = 0;
    size_t value_start = 0;
};
std::vector<TopLevelKey> top_level_keys(std::string_view text, bool* closed = nullptr);

// Index after the literal string, hex string or comment that starts at i (npos when the string
// never closes); i itself when none starts there.
size_t skip_string_or_comment(std::string_view text, size_t i);

// Readers of a key's value, the key found as top_level_value finds it. A name comes back with its
// #xx escapes decoded.
int parse_int_after_key(const std::string& text, const std::string& key, int def);
int parse_strtol_after_key(const std::string& text, const std::string& key);
double parse_number_after_key(const std::string& text, const std::string& key, double def);
std::string parse_name_after_key(const std::string& text, const std::string& key);
// A name, literal string or hex string value after key, as text; empty for anything else.
std::string parse_string_after_key(const std::string& text, const std::string& key);
void extract_dict_after_key(const std::string& text, const std::string& key, std::string& out);
std::vector<int> parse_int_array_after_key(const std::string& text, const std::string& key);
bool resolve_array_after_key(CorPdfDocument& doc, const std::string& text, const std::string& key,
                             std::string& out);
// The number after key, or the number held by the object it refers to; def when the key is
// absent or names no number.
double resolve_number_after_key(CorPdfDocument& doc, const std::string& text, const std::string& key, double def);
// The same for an array of numbers (widths), whose elements may be indirect: each reference in it
// is replaced by the number its object holds, or by null where it holds none (as a file written
// anew states a reference to nothing).
bool resolve_number_array_after_key(CorPdfDocument& doc, const std::string& text, const std::string& key,
                                    std::string& out);

// Index after the ">>" that closes the dictionary whose "<<" is at `open` (pairs counted left to
// right, a counted pair consumed whole; literal strings, hex strings and comments stepped over,
// unless a string never closes), or npos when the count never returns to zero.
size_t balanced_dict_end(std::string_view text, size_t open);
std::string extract_first_dict(const std::string& text);
bool extract_dict_at(const std::string& text, size_t pos, std::string& out, size_t* out_end = nullptr);
bool extract_array_at(const std::string& text, size_t pos, std::string& out);
bool parse_rect_array(const std::string& text, std::array<float, 4>& out);
bool parse_matrix_array(const std::string& text, std::array<float, 6>& out);
std::map<std::string, int> parse_resource_ref_map(const std::string& text);

// Steps over white space (NUL included, as between values) and comments (up to the next CR or
// LF) from pos, before end.
void skip_ascii_space_and_comments(const std::string& text, size_t& pos, size_t end);
std::string read_first_name_token(const std::string& text);
bool read_regular_token_at(const std::string& text, size_t& pos, size_t end, std::string& out);
bool read_name_token_at(const std::string& text, size_t& pos, size_t end, std::string& out);
std::vector<uint8_t> decode_hex_string_at(const std::vector<uint8_t>& bytes, size_t& pos);
// The same over data[0, size) into `out`, which is emptied first and keeps its storage.
void decode_hex_string_into(const uint8_t* data, size_t size, size_t& pos, std::vector<uint8_t>& out);

// Appends the object numbers of the references in the first bracketed list of text; with
// `spans`, where each of them stands in text (its first byte and the byte after its "R").
void parse_ref_list(const std::string& text, std::vector<int>& out,
                    std::vector<std::pair<size_t, size_t>>* spans = nullptr);

// The "]" where the list of references opening at `open` ends as parse_ref_list reads it, npos
// when there is none; `closed` tells whether it closes the array as a value (an array that never
// closes is read up to the first "]" after it).
size_t ref_list_close(std::string_view text, size_t open, bool* closed = nullptr);

}  // namespace CorExtract
