// Page boxes in PDF user space, lower-left corner first whatever order the file gives them in.
#pragma once

namespace CorExtract {

struct Rect {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

struct PageGeometry {
    Rect media{0.0f, 0.0f, 595.0f, 842.0f};
    Rect crop{0.0f, 0.0f, 595.0f, 842.0f};
    int rotate = 0;  // as stored, not normalised
};

}  // namespace CorExtract
