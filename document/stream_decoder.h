// Stream filter chains: /Filter with /DecodeParms, decoded by the document core's own filters.
// The result is the decoded bytes or empty (unsupported filter, undecodable data, or output past
// kMaxDecodedStreamBytes); callers that can use raw bytes fall back to them. Callers that must
// tell decoded data from bytes passed on untouched ask for a StreamDecodeReport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CorExtract {

class CorPdfDocument;

// Ceiling on the bytes one decode_stream call may produce, shared by all filters of a chain.
constexpr size_t kMaxDecodedStreamBytes = size_t{256} << 20;
// Ceiling on the joined content of one page, whatever number of streams it lists; content past it
// is dropped from the first stream that does not fit.
constexpr size_t kMaxPageContentBytes = kMaxDecodedStreamBytes;

struct StreamDecodeParms {
    int32_t predictor = 1;
    int32_t colors = 1;
    int32_t bits_per_component = 8;
    int32_t columns = 1;
    int32_t early_change = 1;
};

// How one decode_stream call went.
struct StreamDecodeReport {
    bool filtered = false;              // the dictionary names at least one filter
    bool flate_passed_through = false;  // a FlateDecode stage did not inflate and passed its input on
    // The output would have exceeded the ceiling of the call: told for unfiltered data and Flate
    // stages; the other filters stop at the ceiling as at any other failure (an empty result).
    bool too_large = false;
};

std::vector<uint8_t> decode_stream(const std::vector<uint8_t>& raw, const std::string& dict, CorPdfDocument* doc);
// As above with the ceiling max_output (at most kMaxDecodedStreamBytes is sensible) and a report.
std::vector<uint8_t> decode_stream(const std::vector<uint8_t>& raw, const std::string& dict, CorPdfDocument* doc,
                                   size_t max_output, StreamDecodeReport& report);
std::vector<std::string> collect_decode_parms(const std::string& dict, CorPdfDocument* doc);
StreamDecodeParms parse_decode_parms(const std::string& text);
std::string expand_filter_abbreviation(const std::string& name);

}  // namespace CorExtract
