/*
 * Validates insertion tasks and stops at the first bad one with an exception that names it. Both
 * checks walk the pages in map order and share one rectangle test, which returns an empty string
 * for a usable rectangle and otherwise the reason that goes into the message. The checks do not
 * reorder corners, so a rectangle with x0 > x1 is refused unless its corners were put in order
 * beforehand.
 */
#include "editing/insert_task_check.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace Corvane {

namespace {

// Shortest round-trip text, the same whatever the process's locale.
std::string number_text(float v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    // to_chars writes no terminator, so the length comes from result.ptr. The shortest form of a
    // float, such as -1.1754944e-38, fits easily in the 32 bytes.
    return std::string(buffer, result.ptr);
}

std::string rect_text(float x0, float y0, float x1, float y1) {
    return "[" + number_text(x0) + ", " + number_text(y0) + ", " + number_text(x1) + ", " + number_text(y1) + "]";
}

// What makes the rectangle unable to hold anything; empty when it can.
std::string rect_problem(float x0, float y0, float x1, float y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        return "rect " + rect_text(x0, y0, x1, y1) + " is not finite";
    }
    // Differences of finite floats can overflow; in double they cannot.
    const double w = static_cast<double>(x1) - x0, h = static_cast<double>(y1) - y0;
    // Equal and reversed corners both fail: x0 = 10 with x1 = 10 has width 0, and x0 = 20 with x1
    // = 10 has width -10.
    if (!(w > 0) || !(h > 0)) {
        return "rect " + rect_text(x0, y0, x1, y1) + " has no area (width " + number_text(static_cast<float>(w)) +
               ", height " + number_text(static_cast<float>(h)) + ")";
    }
    // Two finite corners can lie further apart than a float can express: -3e38 to 3e38 spans 6e38,
    // above the float maximum of about 3.4e38.
    if (!std::isfinite(static_cast<float>(w)) || !std::isfinite(static_cast<float>(h))) {
        return "rect " + rect_text(x0, y0, x1, y1) + " is too large";
    }
    return {};
}

// The index counts from 0 within the page's own list.
[[noreturn]] void refuse(const char* kind, int page, size_t index, const std::string& problem) {
    throw std::invalid_argument(std::string(kind) + " task " + std::to_string(index) + " of page " +
                                std::to_string(page) + ": " + problem + "; nothing would be drawn");
}

}  // namespace

void order_corners(float& x0, float& y0, float& x1, float& y1) {
    // Each axis is ordered on its own: (30, 5, 10, 20) becomes (10, 5, 30, 20).
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
}

void check_text_tasks(const InsertTextTaskMap& tasks) {
    for (const auto& [page, list] : tasks) {
        for (size_t i = 0; i < list.size(); ++i) {
            const CorInsertTextTask& t = list[i];
            std::string problem = rect_problem(t.x0, t.y0, t.x1, t.y1);
            // The size is examined only once the rectangle has passed, so a message reports one
            // problem. The negated test also catches NaN, for which t.size > 0 is false.
            if (problem.empty() && !(t.size > 0 && std::isfinite(t.size))) {
                problem = "size " + number_text(t.size) + " is not a positive number";
            }
            if (!problem.empty()) refuse("text", page, i, problem);
        }
    }
}

void check_rect_tasks(const InsertRectTaskMap& tasks) {
    for (const auto& [page, list] : tasks) {
        for (size_t i = 0; i < list.size(); ++i) {
            const CorInsertRectTask& t = list[i];
            std::string problem = rect_problem(t.x0, t.y0, t.x1, t.y1);
            if (!problem.empty()) refuse("rectangle", page, i, problem + " once widened by its pad");
        }
    }
}

}  // namespace Corvane
