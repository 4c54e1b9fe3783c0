// Four-component JPEG data as the CMYK samples a PDF's DCTDecode filter gives: YCCK data (Adobe's
// colour transform) turned back into CMYK, and every sample as stored, with no inversion taken
// from the Adobe marker. A PDF says with the image's Decode array whether its samples are
// inverted; the stb decoder that reads the other JPEG data assumes they always are, and gave
// colour negatives of images with no Decode array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace CorExtract {

enum class CmykJpeg {
    Other,    // not JPEG data of four components, as far as its header tells: for another decoder
    Decoded,  // every row given to `row`
    Refused,  // four components, but refused by `accept` or damaged before its first row
};

// Decodes JPEG data of four components, its header read by the decoder itself.
// `accept(width, height)` is asked before any pixel memory is taken; then `row(y, samples)` is
// given every row, four bytes a pixel. Damage past the first row leaves the rest of the image as
// the decoder fills it.
//
// A large image of one scan is decoded in bands of rows on the kept threads that are free, so
// `row` may be called from several threads at once, for different rows. A band's decoder reads
// the entropy-coded data of the rows before its band without making their pixels, and then makes
// the band's rows exactly as one decoder going through the whole image does. Where any band's
// decoder meets damage (an error or a warning of the decoder), the whole image is decoded again
// by one decoder from its start, and every row is given again: the rows are then those of the
// one decoder, damage included.
CmykJpeg decode_jpeg_cmyk(const uint8_t* data, size_t size, int& width, int& height,
                          const std::function<bool(int, int)>& accept,
                          const std::function<void(int, const uint8_t*)>& row);

// For tests: decodes images of at least `min_pixels` pixels in `bands` bands (0: as many as
// threads), and with `in_turn` every band on a decoder of its own, one after another on the
// calling thread. set_jpeg_cmyk_bands(0, 0, false) restores the defaults.
void set_jpeg_cmyk_bands(size_t min_pixels, int bands, bool in_turn);
// How many images were decoded in bands with no damage met, since the process started.
size_t jpeg_cmyk_banded_images();

}  // namespace CorExtract
