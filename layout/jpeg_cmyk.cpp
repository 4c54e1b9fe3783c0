#include "layout/jpeg_cmyk.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace CorExtract {

namespace {

// libjpeg reports an error by calling error_exit, which must not return: it jumps back here.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jump_back(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
void say_nothing(j_common_ptr) {}

// Decodes with `info` set up by the caller. Holds no object with a destructor, since an error
// jumps out of it.
bool decode(jpeg_decompress_struct& info, const uint8_t* data, size_t size, int& width, int& height,
            std::vector<uint8_t>& cmyk, const std::function<bool(int, int)>& accept) {
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 4) return false;
    if (!accept(static_cast<int>(info.image_width), static_cast<int>(info.image_height)))
        return false;
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    if (info.output_components != 4) return false;
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    const size_t row = static_cast<size_t>(width) * 4;
    cmyk.assign(row * static_cast<size_t>(height), 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = cmyk.data() + row * info.output_scanline;
        if (jpeg_read_scanlines(&info, &line, 1) != 1) return false;
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

bool jpeg_has_four_components(const uint8_t* data, size_t size) {
    // Markers up to the first frame header (SOF0 to SOF15 but DHT, JPG and DAC).
    size_t i = 2;
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    while (i + 4 <= size) {
        if (data[i] != 0xFF) return false;
        const uint8_t marker = data[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const size_t length = (size_t{data[i + 2]} << 8) | data[i + 3];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return i + 9 < size && length >= 8 && data[i + 9] == 4;
        if (marker == 0xDA || marker == 0xD9) return false;
        i += 2 + length;
    }
    return false;
}

bool decode_jpeg_cmyk(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& cmyk,
                      const std::function<bool(int, int)>& accept) {
    jpeg_decompress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jump_back;
    error.manager.output_message = say_nothing;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        cmyk.clear();
        return false;
    }
    jpeg_create_decompress(&info);
    const bool ok = decode(info, data, size, width, height, cmyk, accept);
    jpeg_destroy_decompress(&info);
    if (!ok) cmyk.clear();
    return ok;
}

}  // namespace CorExtract
