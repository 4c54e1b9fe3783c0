// FlateDecode data: the one-call decoder into a fixed buffer and the whole decompress path with
// its retries, under a small output ceiling so that bombs end fast; the fast decoding loop, also
// with stretches decoded ahead, must agree with the reference loop on every input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "document/cor_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    const std::vector<uint8_t> bytes(data, data + size);

    std::vector<uint8_t> dest(1 << 16);
    uint64_t len = dest.size();
    const int rc = mz_uncompress(dest.data(), &len, bytes.data() == nullptr ? dest.data() : bytes.data(), size);
    if (rc != kInflateOk && rc != kInflateDataError && rc != kInflateBufError) std::abort();
    if (rc == kInflateOk && len > dest.size()) std::abort();
    if (rc != kInflateOk && len != dest.size()) std::abort();  // untouched on failure

    constexpr size_t kLimit = size_t{1} << 22;
    CorInflate::Outcome outcome, reference_outcome;
    const std::vector<uint8_t> out = CorInflate::decompress(bytes, kLimit, outcome);
    if (out.size() > kLimit) std::abort();
    // A small ceiling as well, so that room running out meets the fast loop's own room check.
    const size_t small_limit = 1 + (size > 0 ? data[0] : 0) * 7u;
    for (const size_t limit : {kLimit, small_limit}) {
        CorInflate::Outcome fast_outcome;
        const std::vector<uint8_t> fast =
            limit == kLimit ? out : CorInflate::decompress(bytes, limit, fast_outcome, InflateLoop::fast);
        if (limit == kLimit) fast_outcome = outcome;
        const std::vector<uint8_t> reference =
            CorInflate::decompress(bytes, limit, reference_outcome, InflateLoop::reference);
        if (fast != reference || fast_outcome.inflated != reference_outcome.inflated ||
            fast_outcome.too_large != reference_outcome.too_large)
            std::abort();
    }
    // Stretches decoded ahead, here in turn on this thread and 64 bytes each so that inputs of
    // 256 bytes or more are shared out, give the bytes and outcomes of the decoding alone.
    set_inflate_ahead_stretch_bytes(64, true);
    CorInflate::Outcome ahead_outcome;
    const std::vector<uint8_t> ahead = CorInflate::decompress(bytes, kLimit, ahead_outcome);
    set_inflate_ahead_stretch_bytes(size_t{128} << 10);
    if (ahead != out || ahead_outcome.inflated != outcome.inflated || ahead_outcome.too_large != outcome.too_large)
        std::abort();
    if (size == 0 && !out.empty()) std::abort();
    // Without a zlib header both paths decode the same bytes from the same start, so whatever
    // inflated into the fixed buffer must come out of decompress unchanged.
    const bool header = size >= 2 && (data[0] & 0x0F) == 8 && ((data[0] << 8) | data[1]) % 31 == 0;
    if (!header && rc == kInflateOk && len > 0 &&
        out != std::vector<uint8_t>(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(len)))
        std::abort();
    return 0;
}
