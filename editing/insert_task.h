// Work items of text and rectangle insertion: one record per piece of text or rectangle, grouped
// by page index in an ordered map so that pages are always handled in ascending order.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Corvane {

struct CorInsertTextTask {
    std::string text;  // UTF-8
    // Target rectangle in top-down page space: x0 left, y0 top, x1 right, y1 bottom.
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float size = 12.0f;  // points
    // Colour, nominally 0..255; clamped to that range when drawn.
    int r = 0;
    int g = 0;
    int b = 0;
    bool bold = false;
    bool italic = false;
    bool multiline = false;
    std::string font_family;  // empty: any family
};

struct CorInsertRectTask {
    // Rectangle in top-down page space, already widened by the job's pad.
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    int r = 0;
    int g = 0;
    int b = 0;
};

using InsertTextTaskMap = std::map<int, std::vector<CorInsertTextTask>>;
using InsertRectTaskMap = std::map<int, std::vector<CorInsertRectTask>>;

}  // namespace Corvane
