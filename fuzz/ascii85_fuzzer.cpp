// ASCII85Decode, and the two other text-like stages (ASCIIHexDecode, RunLengthDecode) on the same
// bytes, each under an output ceiling.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "document/filters/ascii85_decoder.h"
#include "document/filters/ascii_hex_decoder.h"
#include "document/filters/run_length_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    const std::vector<uint8_t> bytes(data, data + size);
    constexpr size_t kLimit = size_t{1} << 20;
    const auto a85 = decode_ascii85(bytes, kLimit);
    if (a85.size() > size * 4 || a85.size() > kLimit) std::abort();
    const auto hex = decode_ascii_hex(bytes, kLimit);
    if (hex.size() > size / 2 + 1) std::abort();
    const auto rl = decode_run_length(bytes, kLimit);
    if (rl.size() > size * 128 || rl.size() > kLimit) std::abort();
    // A small ceiling either holds the whole output or gives nothing.
    const auto small = decode_ascii85(bytes, 16);
    if (!small.empty() && small != a85) std::abort();
    return 0;
}
