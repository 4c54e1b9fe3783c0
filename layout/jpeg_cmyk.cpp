#include "layout/jpeg_cmyk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "document/kept_workers.h"
#include "document/worker_placement.h"

namespace CorExtract {

namespace {

// Below this many pixels an image is decoded by one decoder: a band's decoder costs a few
// tables and buffers of its own, and the bands of a small image are short.
constexpr size_t kBandedPixels = size_t{1} << 20;
// The share of a row's decoding that reading its entropy-coded data without making its pixels
// takes: about half for photographs, a little less once the samples are converted as well.
constexpr double kSkipShare = 0.45;

std::atomic<size_t> g_min_pixels{kBandedPixels};
std::atomic<int> g_bands{0};
std::atomic<bool> g_in_turn{false};
std::atomic<size_t> g_banded{0};

// libjpeg reports an error by calling error_exit, which must not return: it jumps back to the
// function that set `jump`. Warnings are only counted (num_warnings).
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jump_back(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
void say_nothing(j_common_ptr) {}

void create(jpeg_decompress_struct& info, ErrorJump& error) {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jump_back;
    error.manager.output_message = say_nothing;
    jpeg_create_decompress(&info);
}

int rows_per_imcu(const jpeg_decompress_struct& info) {
#if JPEG_LIB_VERSION >= 70
    return std::max(1, info.max_v_samp_factor * info.min_DCT_v_scaled_size);
#else
    return std::max(1, info.max_v_samp_factor * info.min_DCT_scaled_size);
#endif
}

enum class Plan { Other, Refused, Serial, Banded };

// Reads the header and asks `accept` (once, when `ask`); a caller that decodes by itself goes on
// with `info` started. Holds no object with a destructor, since an error jumps out of it.
Plan read_and_start(jpeg_decompress_struct& info, const uint8_t* data, size_t size, int& width, int& height,
                    const std::function<bool(int, int)>* ask, bool may_band, int& imcu, volatile bool& header_read) {
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 4) return Plan::Other;
    header_read = true;
    if (ask && !(*ask)(static_cast<int>(info.image_width), static_cast<int>(info.image_height))) return Plan::Refused;
    info.out_color_space = JCS_CMYK;
    if (may_band && !jpeg_has_multiple_scans(&info) &&
        size_t{info.image_width} * info.image_height >= g_min_pixels.load(std::memory_order_relaxed)) {
        jpeg_calc_output_dimensions(&info);
        imcu = rows_per_imcu(info);
        if (info.output_components == 4 && info.output_height >= 2 * static_cast<JDIMENSION>(imcu)) {
            width = static_cast<int>(info.output_width);
            height = static_cast<int>(info.output_height);
            return Plan::Banded;
        }
    }
    jpeg_start_decompress(&info);
    if (info.output_components != 4) return Plan::Refused;
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    return Plan::Serial;
}

// The rows of a started decoder, one after another.
CmykJpeg decode_rows(jpeg_decompress_struct& info, const std::function<void(int, const uint8_t*)>& row) {
    JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                 info.output_width * 4, 1);
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        if (jpeg_read_scanlines(&info, line, 1) != 1) return CmykJpeg::Refused;
        row(y, line[0]);
    }
    jpeg_finish_decompress(&info);
    return CmykJpeg::Decoded;
}

// The whole image by one decoder, `accept` asked when given.
CmykJpeg decode_serial(const uint8_t* data, size_t size, int& width, int& height,
                       const std::function<bool(int, int)>* ask, const std::function<void(int, const uint8_t*)>& row,
                       bool may_band, int& imcu, bool& banded) {
    jpeg_decompress_struct info;
    ErrorJump error;
    volatile bool header_read = false;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return header_read ? CmykJpeg::Refused : CmykJpeg::Other;
    }
    create(info, error);
    CmykJpeg result = CmykJpeg::Refused;
    switch (read_and_start(info, data, size, width, height, ask, may_band, imcu, header_read)) {
        case Plan::Other:
            result = CmykJpeg::Other;
            break;
        case Plan::Refused:
            break;
        case Plan::Banded:
            banded = true;
            break;
        case Plan::Serial:
            result = decode_rows(info, row);
            break;
    }
    jpeg_destroy_decompress(&info);
    return result;
}

// The bands of rows of one image: band k is rows [starts[k], starts[k + 1]).
struct Bands {
    const uint8_t* data;
    size_t size;
    int width, height;
    std::vector<int> starts;
    const std::function<void(int, const uint8_t*)>& row;
    bool in_turn;
    std::atomic<size_t> next{0};
    std::atomic<bool> damaged{false};
};

// Where the bands start, for `threads` decoders that start together: a decoder whose band starts
// lower passes fewer rows before it, and so takes more rows, so that all end at about one time.
// With s the share of a row that passing it costs, band k starts at (t / s)(1 - (1 - s)^k) of the
// height, t = s / (1 - (1 - s)^threads) being the time each takes. Starts are whole iMCU rows.
std::vector<int> band_starts(int height, int imcu, int threads) {
    const double s = kSkipShare;
    const double t = s / (1.0 - std::pow(1.0 - s, threads));
    std::vector<int> starts{0};
    for (int k = 1; k < threads; ++k) {
        const int at = static_cast<int>(t / s * (1.0 - std::pow(1.0 - s, k)) * height) / imcu * imcu;
        if (at > starts.back() && at < height) starts.push_back(at);
    }
    starts.push_back(height);
    return starts;
}

// Starts a decoder of its own for a band's thread; false when it does not give the image the
// first decoder saw.
bool start_band_decoder(jpeg_decompress_struct& info, const Bands& b) {
    jpeg_mem_src(&info, b.data, static_cast<unsigned long>(b.size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 4) return false;
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    return info.output_components == 4 && static_cast<int>(info.output_width) == b.width &&
           static_cast<int>(info.output_height) == b.height;
}

// One thread's bands, taken in order. The thread's decoder goes on from where it stands: a thread
// that takes the band after its last one passes no rows. Holds no object with a destructor
// between setjmp and the decoder's calls.
void decode_bands(Bands& b) {
    jpeg_decompress_struct info;
    ErrorJump error;
    volatile bool created = false;
    if (setjmp(error.jump)) {
        b.damaged.store(true, std::memory_order_relaxed);
        if (created) jpeg_destroy_decompress(&info);
        return;
    }
    JSAMPARRAY line = nullptr;
    int at = 0;
    for (size_t k = b.next.fetch_add(1); k + 1 < b.starts.size(); k = b.next.fetch_add(1)) {
        if (b.damaged.load(std::memory_order_relaxed)) break;
        const int from = b.starts[k], to = b.starts[k + 1];
        if (created && (b.in_turn || at > from)) {
            jpeg_destroy_decompress(&info);
            created = false;
        }
        if (!created) {
            create(info, error);
            created = true;
            at = 0;
            if (!start_band_decoder(info, b)) {
                b.damaged.store(true, std::memory_order_relaxed);
                break;
            }
            line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                              info.output_width * 4, 1);
        }
        if (at < from) {
            const JDIMENSION skip = static_cast<JDIMENSION>(from - at);
            if (jpeg_skip_scanlines(&info, skip) != skip || info.output_scanline != static_cast<JDIMENSION>(from)) {
                b.damaged.store(true, std::memory_order_relaxed);
                break;
            }
            at = from;
        }
        for (; at < to; ++at) {
            if (jpeg_read_scanlines(&info, line, 1) != 1) {
                b.damaged.store(true, std::memory_order_relaxed);
                break;
            }
            b.row(at, line[0]);
        }
        if (at == b.height) jpeg_finish_decompress(&info);
        if (error.manager.num_warnings != 0 || at != to) {
            b.damaged.store(true, std::memory_order_relaxed);
            break;
        }
    }
    if (created) jpeg_destroy_decompress(&info);
}

}  // namespace

CmykJpeg decode_jpeg_cmyk(const uint8_t* data, size_t size, int& width, int& height,
                          const std::function<bool(int, int)>& accept,
                          const std::function<void(int, const uint8_t*)>& row) {
    const int forced = g_bands.load(std::memory_order_relaxed);
    const bool in_turn = g_in_turn.load(std::memory_order_relaxed);
    const int threads = forced > 0 ? forced : std::min(1 + kept_worker_limit(), 8);
    const bool may_band = threads >= 2 && (forced > 0 || usable_cores() >= 2);
    bool banded = false;
    int imcu = 0;
    const CmykJpeg first = decode_serial(data, size, width, height, &accept, row, may_band, imcu, banded);
    if (!banded) return first;
    Bands bands{data, size, width, height, band_starts(height, imcu, threads), row, in_turn};
    const int helpers = in_turn ? 0 : std::min(static_cast<int>(bands.starts.size()) - 2, kept_worker_limit());
    if (helpers > 0) run_on_kept_workers(helpers, [&] { decode_bands(bands); });
    else decode_bands(bands);
    if (!bands.damaged.load()) {
        g_banded.fetch_add(1, std::memory_order_relaxed);
        return CmykJpeg::Decoded;
    }
    // Damage met in some band: one decoder from the start gives every row as it makes it.
    bool again = false;
    return decode_serial(data, size, width, height, nullptr, row, false, imcu, again);
}

void set_jpeg_cmyk_bands(size_t min_pixels, int bands, bool in_turn) {
    g_min_pixels.store(min_pixels ? min_pixels : kBandedPixels);
    g_bands.store(bands);
    g_in_turn.store(in_turn);
}

size_t jpeg_cmyk_banded_images() { return g_banded.load(); }

}  // namespace CorExtract
