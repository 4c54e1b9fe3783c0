#include "layout/image_png.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "document/dict_text.h"
#include "document/kept_workers.h"
#include "document/stream_decoder.h"
#include "layout/image_xobject.h"
#include "layout/jpeg_cmyk.h"
#include "layout/jpeg_marker_check.h"
#include "layout/pdf_value_reader.h"
#include "layout/png_file.h"
#include "layout/xobject_resources.h"
#include "stb_image.h"

namespace CorExtract {

namespace {

// Both checks in 64 bits, so that no product of declared sizes can wrap. A passing image takes
// its pixels from the shared budget, when there is one.
bool within_budget(int64_t width, int64_t height, int64_t channels, int64_t* pixels_left) {
    if (width <= 0 || height <= 0 || channels <= 0) return false;
    if (width > kMaxImagePixels || height > kMaxImagePixels) return false;
    const int64_t pixels = width * height;
    if (pixels > kMaxImagePixels || pixels * channels > kMaxImagePixelBytes) return false;
    if (pixels_left) {
        if (pixels > *pixels_left) return false;
        *pixels_left -= pixels;
    }
    return true;
}

std::vector<uint8_t> encode_png(int width, int height, int channels, const uint8_t* pixels) {
    return png_file(pixels, width, height, channels);
}

// A large image's pixels are converted in bands on the kept threads that are free.
void cmyk_buffer_to_rgb(const uint8_t* cmyk, size_t pixels, bool invert, std::vector<uint8_t>& rgb) {
    rgb.resize(pixels * 3);
    constexpr size_t kBand = size_t{1} << 16;
    const size_t bands = (pixels + kBand - 1) / kBand;
    auto convert = [&](size_t b) {
        for (size_t k = b * kBand; k < std::min(pixels, (b + 1) * kBand); ++k)
            cmyk_pixel_to_rgb(cmyk + 4 * k, invert, rgb.data() + 3 * k);
    };
    if (bands >= 8) {
        for_each_piece_on_kept_workers(bands, convert);
    } else {
        for (size_t b = 0; b < bands; ++b) convert(b);
    }
}

enum class PixelSource { None, Jpeg, Samples };

// What the record's data holds, by its filters: JPEG data when the chain ends in DCTDecode (the
// filters before it are decoded with the stream), samples when every filter is one the document
// core decodes, nothing usable otherwise. The filter text is a name or an array of names.
PixelSource pixel_source(const std::string& filter) {
    const std::vector<std::string> names =
        filter.empty() ? std::vector<std::string>{} : stream_filter_names("/Filter " + (filter[0] == '[' ? filter : "/" + filter));
    if (names.empty()) return filter.empty() ? PixelSource::Samples : PixelSource::None;
    if (names.back() == "DCTDecode") return PixelSource::Jpeg;
    for (const std::string& n : names)
        if (n != "FlateDecode" && n != "LZWDecode" && n != "ASCIIHexDecode" && n != "ASCII85Decode" &&
            n != "RunLengthDecode")
            return PixelSource::None;
    return PixelSource::Samples;
}

// Bytes per palette entry: the component count of the Indexed space's base, when the base is
// named; 3 (RGB) otherwise. A gray or CMYK lookup read three bytes at a time would give every
// index the colour of some other entry.
int palette_entry_size(const std::string& color_space) {
    if (color_space.empty() || color_space[0] != '[') return 3;
    const std::vector<std::string> items = split_array_elements(color_space);
    if (items.size() < 2) return 3;
    const std::string base = read_first_name_token(items[1]);
    if (base == "DeviceGray" || base == "G" || base == "CalGray") return 1;
    if (base == "DeviceCMYK" || base == "CMYK") return 4;
    return 3;
}

void jpeg_to_png(const CorImageXObject& image, const std::vector<uint8_t>& data, int64_t* pixels_left, ImagePng& out) {
    if (data.size() > static_cast<size_t>(INT32_MAX)) return;
    const int len = static_cast<int>(data.size());
    // Only JPEG data goes to the decoder, and only JPEG data it can take without overrunning.
    if (!jpeg_safe_for_decoder(data.data(), data.size())) return;
    int w = 0, h = 0, comp = 0;
    // The samples are ink amounts unless the Decode array inverts them. Each row is converted as
    // the decoder gives it, on the thread that decoded it.
    const auto& d = image.decode;
    const bool invert = d.size() >= 8 && d[0] > d[1];
    std::unique_ptr<uint8_t[]> rgb;
    size_t rgb_row = 0;
    const CmykJpeg four = decode_jpeg_cmyk(
        data.data(), data.size(), w, h,
        [&](int width, int height) {
            if (!within_budget(width, height, 4, pixels_left)) return false;
            rgb_row = static_cast<size_t>(width) * 3;
            rgb.reset(new (std::nothrow) uint8_t[rgb_row * static_cast<size_t>(height)]);
            return rgb != nullptr;
        },
        [&](int y, const uint8_t* cmyk) {
            uint8_t* out_row = rgb.get() + rgb_row * static_cast<size_t>(y);
            for (size_t x = 0; x < rgb_row / 3; ++x) cmyk_pixel_to_rgb(cmyk + 4 * x, invert, out_row + 3 * x);
        });
    if (four == CmykJpeg::Refused) return;
    if (four == CmykJpeg::Decoded) {
        out.width = w;
        out.height = h;
        out.png = encode_png(w, h, 3, rgb.get());
        return;
    }
    // The header's size is checked before the decoder allocates for it: a few bytes can
    // declare a 16M x 16M image.
    if (!stbi_info_from_memory(data.data(), len, &w, &h, &comp)) return;
    if (!within_budget(w, h, comp < 3 ? 3 : comp, pixels_left)) return;
    uint8_t* pixels = stbi_load_from_memory(data.data(), len, &w, &h, &comp, 0);
    if (!pixels) return;
    out.width = w;
    out.height = h;
    out.png = encode_png(w, h, comp, pixels);
    stbi_image_free(pixels);
}

void samples_to_png(const CorImageXObject& image, const std::vector<uint8_t>& data, int64_t* pixels_left,
                    ImagePng& out) {
    if (image.bits_per_component != 8) return;
    const int64_t w = image.width, h = image.height;
    if (w <= 0 || h <= 0) return;
    const int64_t n = w * h;  // both below 2^31: no overflow
    const int64_t s = static_cast<int64_t>(data.size()) / n;
    const size_t count = static_cast<size_t>(n);
    const bool has_alpha = image.smask && static_cast<int64_t>(image.smask->size()) >= n;
    const int width = static_cast<int>(w), height = static_cast<int>(h);

    if (!image.palette.empty() && s == 1) {
        const int channels = has_alpha ? 4 : 3;
        if (!within_budget(w, h, channels, pixels_left)) return;
        std::vector<uint8_t> pixels(count * static_cast<size_t>(channels));
        const std::vector<uint8_t>& pal = image.palette;
        const size_t entry = static_cast<size_t>(palette_entry_size(image.color_space));
        uint8_t* p = pixels.data();
        for (size_t k = 0; k < count; ++k, p += channels) {
            const size_t i = entry * static_cast<size_t>(data[k]);
            if (i + entry > pal.size()) {
                p[0] = p[1] = p[2] = 0;  // an index past a short palette
            } else if (entry == 1) {
                p[0] = p[1] = p[2] = pal[i];
            } else if (entry == 4) {
                cmyk_pixel_to_rgb(&pal[i], false, p);
            } else {
                p[0] = pal[i];
                p[1] = pal[i + 1];
                p[2] = pal[i + 2];
            }
            if (has_alpha) p[3] = (*image.smask)[k];
        }
        out.png = encode_png(width, height, channels, pixels.data());
    } else if (s == 1 || s == 3) {
        const int samples = static_cast<int>(s);
        if (!has_alpha) {
            if (!within_budget(w, h, samples, pixels_left)) return;
            out.png = encode_png(width, height, samples, data.data());
            return;
        }
        const int channels = samples + 1;
        if (!within_budget(w, h, channels, pixels_left)) return;
        std::vector<uint8_t> pixels(count * static_cast<size_t>(channels));
        const uint8_t* src = data.data();
        uint8_t* p = pixels.data();
        for (size_t k = 0; k < count; ++k, src += samples, p += channels) {
            std::memcpy(p, src, static_cast<size_t>(samples));
            p[samples] = (*image.smask)[k];
        }
        out.png = encode_png(width, height, channels, pixels.data());
    } else if (s == 4) {
        if (!within_budget(w, h, 3, pixels_left)) return;
        const auto& d = image.decode;
        const bool invert = d.size() >= 8 && d[0] > d[1];
        std::vector<uint8_t> rgb;
        cmyk_buffer_to_rgb(data.data(), count, invert, rgb);
        out.png = encode_png(width, height, 3, rgb.data());
    }
}

}  // namespace

void append_png_bytes(void* context, void* data, int size) {
    if (size <= 0) return;
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

void cmyk_pixel_to_rgb(const uint8_t* cmyk, bool invert, uint8_t* rgb) {
    const float k = cmyk[3] / 255.0f;
    for (int i = 0; i < 3; ++i) {
        const float c = cmyk[i] / 255.0f;
        const float v = invert ? c * 255.0f * k : (1.0f - c) * 255.0f * (1.0f - k);
        rgb[i] = static_cast<uint8_t>(v);
    }
}

ImagePng image_xobject_to_png(const CorImageXObject& image, int64_t* pixels_left) {
    ImagePng out;
    out.width = image.width;
    out.height = image.height;
    if (!image.data || image.data->empty()) return out;
    switch (pixel_source(image.filter)) {
        case PixelSource::Jpeg:
            jpeg_to_png(image, *image.data, pixels_left, out);
            break;
        case PixelSource::Samples:
            samples_to_png(image, *image.data, pixels_left, out);
            break;
        case PixelSource::None:
            break;
    }
    return out;
}

}  // namespace CorExtract
