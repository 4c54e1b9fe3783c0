// Undoing the TIFF (Predictor 2) and PNG (Predictor 10 to 15) predictors that may follow
// FlateDecode and LZWDecode.
#pragma once

#include <cstdint>
#include <vector>

#include "document/stream_decoder.h"

namespace CorExtract {

// Restored data, worked in place. Predictor 1 and below, 3 to 9 and above 15 leave the data as
// it is. Empty when the data is not a whole number of rows (PNG rows carry one extra type byte)
// or a PNG row has a type above 4. Row sizes are computed in 64 bits, so no parameter value can
// overflow them.
std::vector<uint8_t> apply_predictor(std::vector<uint8_t> data, const StreamDecodeParms& parms);

}  // namespace CorExtract
