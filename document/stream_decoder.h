// Stream filter chains: /Filter with /DecodeParms, decoded by the document core's own filters.
// The result is the decoded bytes or empty (unsupported filter, undecodable data, or output past
// kMaxDecodedStreamBytes); callers that can use raw bytes fall back to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CorExtract {

class CorPdfDocument;

// Ceiling on the bytes one decode_stream call may produce, shared by all filters of a chain.
constexpr size_t kMaxDecodedStreamBytes = size_t{256} << 20;

struct StreamDecodeParms {
    int32_t predictor = 1;
    int32_t colors = 1;
    int32_t bits_per_component = 8;
    int32_t columns = 1;
    int32_t early_change = 1;
};

std::vector<uint8_t> decode_stream(const std::vector<uint8_t>& raw, const std::string& dict, CorPdfDocument* doc);
std::vector<std::string> collect_decode_parms(const std::string& dict, CorPdfDocument* doc);
StreamDecodeParms parse_decode_parms(const std::string& text);
std::string expand_filter_abbreviation(const std::string& name);

}  // namespace CorExtract
