// Running a stream's filters in order, each stage replacing the working data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/stream_decoder.h"

namespace CorExtract {

struct FilterStage {
    std::string name;  // full filter name, e.g. "FlateDecode"
    StreamDecodeParms parms;
};

// Decoded data of raw after every stage; a copy of raw for an empty chain. Empty when a stage
// names a filter that is not decoded here (image codecs, Crypt, ...), when a stage fails or
// yields nothing from non-empty raw bytes, or when the stages together would produce more than
// max_output bytes: each stage may produce only what the earlier stages left of it. A report, when
// given, records Flate stages that passed their input on and a result cut by max_output.
std::vector<uint8_t> apply_filter_chain(const std::vector<uint8_t>& raw, const std::vector<FilterStage>& chain,
                                        size_t max_output, StreamDecodeReport* report = nullptr);

}  // namespace CorExtract
