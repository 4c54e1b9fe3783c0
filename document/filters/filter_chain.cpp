/*
 * Runs a stream's bytes through its filters in order, handing each stage's output to the next.
 * Filter names are checked first, then each stage decodes under what remains of one shared output
 * budget. Flate and LZW results also go through the predictor step before the next stage reads
 * them.
 */
#include "document/filters/filter_chain.h"

#include <string_view>

#include "document/cor_inflate.h"
#include "document/filters/ascii85_decoder.h"
#include "document/filters/ascii_hex_decoder.h"
#include "document/filters/lzw_decoder.h"
#include "document/filters/predictor.h"
#include "document/filters/run_length_decoder.h"

namespace CorExtract {

namespace {

enum class FilterKind { unsupported, flate, lzw, ascii_hex, ascii85, run_length };

// Names must match exactly; other spellings count as unsupported.
FilterKind filter_kind(std::string_view name) {
    if (name == "FlateDecode") return FilterKind::flate;
    if (name == "LZWDecode") return FilterKind::lzw;
    if (name == "ASCIIHexDecode") return FilterKind::ascii_hex;
    if (name == "ASCII85Decode") return FilterKind::ascii85;
    if (name == "RunLengthDecode") return FilterKind::run_length;
    return FilterKind::unsupported;
}

}  // namespace

std::vector<uint8_t> apply_filter_chain(const std::vector<uint8_t>& raw, const std::vector<FilterStage>& chain,
                                        size_t max_output, StreamDecodeReport* report) {
    // Every stage must be decodable before any work is done: one unsupported filter anywhere
    // makes the whole result empty.
    for (const FilterStage& stage : chain) {
        if (filter_kind(stage.name) == FilterKind::unsupported) return {};
    }
    if (chain.empty()) return raw;
    // The first stage reads the stream's bytes where they are; each later one reads its
    // predecessor's output.
    const std::vector<uint8_t>* input = &raw;
    std::vector<uint8_t> data;
    // With max_output 100, a first stage giving 60 bytes leaves 40 for the second.
    size_t budget = max_output;
    for (const FilterStage& stage : chain) {
        const FilterKind kind = filter_kind(stage.name);
        switch (kind) {
            case FilterKind::flate: {
                CorInflate::Outcome outcome;
                data = CorInflate::decompress(*input, budget, outcome);
                if (report && outcome.too_large) report->too_large = true;
                // Bytes returned without having been inflated are the input handed on, which the
                // caller can learn only from the report.
                if (report && !outcome.inflated && !data.empty()) report->flate_passed_through = true;
                break;
            }
            case FilterKind::lzw: data = decode_lzw(*input, stage.parms.early_change, budget); break;
            case FilterKind::ascii_hex: data = decode_ascii_hex(*input, budget); break;
            case FilterKind::ascii85: data = decode_ascii85(*input, budget); break;
            case FilterKind::run_length: data = decode_run_length(*input, budget); break;
            case FilterKind::unsupported: return {};
        }
        // From the second stage on, input is data itself; this works because a decoder builds a
        // separate vector, assigned to data only after it has finished reading.
        input = &data;
        if (data.size() > budget) {
            if (report) report->too_large = true;
            return {};
        }
        // Charged before the predictor runs, so the type bytes that PNG rows lose there still
        // count.
        budget -= data.size();
        if (kind == FilterKind::flate || kind == FilterKind::lzw) data = apply_predictor(std::move(data), stage.parms);
        // Stops here so that no later stage runs on the empty result of a failed one.
        if (data.empty() && !raw.empty()) return {};
    }
    return data;
}

}  // namespace CorExtract
