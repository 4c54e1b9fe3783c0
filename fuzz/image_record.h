// An image record made from fuzzer bytes, shared by the harnesses that feed the pixel converter:
// the first four bytes choose the record's fields (filter, colour space, size, depth, decode
// array, palette and soft mask lengths); the rest are the palette, mask and sample bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "layout/image_xobject.h"

namespace fuzz {

// False when there are fewer than four bytes.
inline bool image_record_from_bytes(const uint8_t* data, size_t size, CorExtract::CorImageXObject& img) {
    if (size < 4) return false;
    const uint8_t mode = data[0];
    img.width = data[1] % 64;
    img.height = data[2] % 64;
    img.bits_per_component = (mode & 0x40) ? 16 : 8;
    img.filter = (mode & 3) == 0 ? "DCTDecode" : (mode & 3) == 1 ? "FlateDecode" : (mode & 3) == 2 ? "" : "JPXDecode";
    img.color_space = (mode & 4) ? "DeviceCMYK" : "DeviceRGB";
    if (mode & 8) img.decode = {1, 0, 1, 0, 1, 0, 1, 0};
    const size_t palette = (mode & 0x10) ? data[3] : 0;
    const uint8_t* p = data + 4;
    size_t left = size - 4;
    const size_t take = palette < left ? palette : left;
    img.palette.assign(p, p + take);
    p += take;
    left -= take;
    if (mode & 0x20) {
        const size_t mask = left / 3;
        img.smask = std::make_shared<const std::vector<uint8_t>>(p, p + mask);
        p += mask;
        left -= mask;
    }
    img.data = std::make_shared<const std::vector<uint8_t>>(p, p + left);
    return true;
}

}  // namespace fuzz
