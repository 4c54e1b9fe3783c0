// Token-by-token walking of PDF values held as text: skipping one value, splitting a dictionary
// into its entries and an array into its elements, and reading an array of numbers. Unlike the
// first-occurrence key search of the document core, a key here is only ever a key of the
// dictionary itself, never text inside a nested value or a string.
// Nothing reports an error: a value that cannot be skipped ends the walk and keeps what was read.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace CorExtract {

// Skips white space, comments and then one value (a reference "n g R" counts as one value),
// leaving pos just after it. False when no complete value can be read before `end`.
bool skip_pdf_value(const std::string& text, size_t& pos, size_t end);

// Entries of the first dictionary in text: key (without '/') -> trimmed value text. Nested
// dictionaries and arrays stay as their text; a later duplicate key replaces an earlier one.
std::map<std::string, std::string> parse_dict_entries(const std::string& text);

// Trimmed element texts of the array that text starts with (after white space and comments).
std::vector<std::string> split_array_elements(const std::string& text);

// The elements of the array that are plain numbers; names, references and nested values are skipped.
std::vector<float> parse_float_array(const std::string& text);

}  // namespace CorExtract
