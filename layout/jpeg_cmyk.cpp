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

// Decodes with `info` set up by the caller; `header_read` tells the caller, should libjpeg jump
// out, whether the data were JPEG data of four components. Holds no object with a destructor,
// since an error jumps out of it.
CmykJpeg decode(jpeg_decompress_struct& info, const uint8_t* data, size_t size, int& width, int& height,
                std::vector<uint8_t>& cmyk, const std::function<bool(int, int)>& accept, volatile bool& header_read) {
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 4) return CmykJpeg::Other;
    header_read = true;
    if (!accept(static_cast<int>(info.image_width), static_cast<int>(info.image_height))) return CmykJpeg::Refused;
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    if (info.output_components != 4) return CmykJpeg::Refused;
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    const size_t row = static_cast<size_t>(width) * 4;
    cmyk.assign(row * static_cast<size_t>(height), 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = cmyk.data() + row * info.output_scanline;
        if (jpeg_read_scanlines(&info, &line, 1) != 1) return CmykJpeg::Refused;
    }
    jpeg_finish_decompress(&info);
    return CmykJpeg::Decoded;
}

}  // namespace

CmykJpeg decode_jpeg_cmyk(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& cmyk,
                          const std::function<bool(int, int)>& accept) {
    jpeg_decompress_struct info;
    ErrorJump error;
    volatile bool header_read = false;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jump_back;
    error.manager.output_message = say_nothing;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        cmyk.clear();
        return header_read ? CmykJpeg::Refused : CmykJpeg::Other;
    }
    jpeg_create_decompress(&info);
    const CmykJpeg result = decode(info, data, size, width, height, cmyk, accept, header_read);
    jpeg_destroy_decompress(&info);
    if (result != CmykJpeg::Decoded) cmyk.clear();
    return result;
}

}  // namespace CorExtract
