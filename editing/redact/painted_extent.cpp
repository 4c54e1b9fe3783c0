/*
 * Walks a content stream once and grows a single box over the points it meets. run collects
 * operands until a keyword arrives, apply turns that operator into a change of the matrix, line
 * width or extent, and the operands are then dropped. Points go through the matrix in force when
 * their operator is read, so operators must be applied in stream order. Path points count as soon
 * as the path is built, whether or not it is painted later.
 */
#include "editing/redact/painted_extent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "document/inline_image_extent.h"
#include "layout/content_operands.h"

namespace corvane {

namespace {

using CorExtract::operator""_op;
using Matrix = std::array<double, 6>;

constexpr size_t kMaxOperands = 64;
constexpr size_t kMaxSaveDepth = 256;

// The result applies m first, then n. Translating by 10 inside a space scaled by 2 gives m[4] *
// n[0] = 20, so x = 1 lands on 1 * 2 + 20 = 22.
Matrix times(const Matrix& m, const Matrix& n) {
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
            m[2] * n[1] + m[3] * n[3],        m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

class ExtentWalk {
public:
    explicit ExtentWalk(const XObjectBox& xobject_box) : xobject_box_(xobject_box) {}

    PaintedExtent run(const std::vector<uint8_t>& content) {
        size_t pos = 0;
        CorExtract::ContentToken token;
        std::string_view keyword;
        for (;;) {
            const CorExtract::ContentItem item = CorExtract::next_content_item(content.data(), content.size(), pos, token, keyword);
            if (item == CorExtract::ContentItem::End) break;
            if (item == CorExtract::ContentItem::Operand) {
                // Operands without a keyword would otherwise pile up without limit. At 64 the
                // oldest 32 go; the newest stay, because operators read from the end.
                if (ops_.size() >= kMaxOperands) ops_.erase(ops_.begin(), ops_.begin() + kMaxOperands / 2);
                ops_.push_back(token);
            } else if (item == CorExtract::ContentItem::Keyword) {
                const uint32_t code = CorExtract::op_code(keyword);
                if (code == "BI"_op) {
                    // The position jumps past the image so that its data is not read as operators.
                    // The image itself fills the unit square of the current space.
                    pos = CorExtract::find_inline_image_extent(
                              std::string_view(reinterpret_cast<const char*>(content.data()), content.size()), pos)
                              .end;
                    add_box({0.0, 0.0, 1.0, 1.0}, ctm_);
                } else {
                    apply(code);
                }
                ops_.clear();
            }
        }
        return extent_;
    }

private:
    // The last `n` operands as numbers; false when there are fewer or some is no number.
    bool numbers(size_t n, double* out) const {
        // Counting from the end ignores surplus leading operands. `out` may be partly filled on
        // false, so callers use it only on true.
        if (ops_.size() < n) return false;
        for (size_t k = 0; k < n; ++k) {
            const CorExtract::ContentToken& t = ops_[ops_.size() - n + k];
            if (t.kind != CorExtract::kTokenNumber || !std::isfinite(t.number)) return false;
            out[k] = t.number;
        }
        return true;
    }

    void add_point(double x, double y, const Matrix& m, double widen) {
        const double px = x * m[0] + y * m[2] + m[4], py = x * m[1] + y * m[3] + m[5];
        const auto x0 = static_cast<float>(px - widen), x1 = static_cast<float>(px + widen);
        const auto y0 = static_cast<float>(py - widen), y1 = static_cast<float>(py + widen);
        // A point without finite float coordinates cannot widen the box, so the extent is marked
        // unbounded instead; nothing later in the walk sets that back.
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) {
            extent_.bounded = false;
            return;
        }
        CorExtract::Rect& b = extent_.box;
        if (!extent_.any) {
            b = {x0, y0, x1, y1};
            extent_.any = true;
        } else {
            b = {std::min(b.x0, x0), std::min(b.y0, y0), std::max(b.x1, x1), std::max(b.y1, y1)};
        }
    }

    // All four corners are mapped, since under rotation or skew two opposite corners would not
    // give the extremes.
    void add_box(const std::array<double, 4>& r, const Matrix& m) {
        for (const auto& [x, y] : {std::pair{r[0], r[1]}, std::pair{r[2], r[1]}, std::pair{r[0], r[3]}, std::pair{r[2], r[3]}})
            add_point(x, y, m, 0.0);
    }

    // Half the line width, as far as the matrix stretches it in any direction (its largest
    // singular value).
    double half_line() const {
        // For a matrix scaling x by 3 and y by 1, t = 10 and det = 3, so the stretch is sqrt((10 +
        // 8) / 2) = 3, and a line width of 2 widens by 3 on each side. The inner max keeps
        // rounding from putting a negative number under the root.
        const double a = ctm_[0], b = ctm_[1], c = ctm_[2], d = ctm_[3];
        const double t = a * a + b * b + c * c + d * d, det = a * d - b * c;
        const double stretch = std::sqrt(std::max(0.0, (t + std::sqrt(std::max(0.0, t * t - 4.0 * det * det))) / 2.0));
        return 0.5 * std::fabs(line_width_) * stretch;
    }

    void apply(uint32_t code) {
        double v[6];
        switch (code) {
            case "q"_op:
                if (saved_.size() < kMaxSaveDepth) saved_.push_back({ctm_, line_width_});
                break;
            case "Q"_op:
                if (!saved_.empty()) {
                    ctm_ = saved_.back().ctm;
                    line_width_ = saved_.back().line_width;
                    saved_.pop_back();
                }
                break;
            case "cm"_op:
                // The operand matrix goes on the left because it acts before the current one.
                if (numbers(6, v)) ctm_ = times({v[0], v[1], v[2], v[3], v[4], v[5]}, ctm_);
                break;
            case "w"_op:
                if (numbers(1, v)) line_width_ = v[0];
                break;
            case "m"_op: case "l"_op:
                if (numbers(2, v)) add_point(v[0], v[1], ctm_, half_line());
                break;
            // One control point of these curves coincides with the current point or the end point,
            // so two pairs are enough. A curve stays within the hull of its control points, so the
            // box holds it without solving for its extremes.
            case "v"_op: case "y"_op:
                if (numbers(4, v)) {
                    add_point(v[0], v[1], ctm_, half_line());
                    add_point(v[2], v[3], ctm_, half_line());
                }
                break;
            case "c"_op:
                if (numbers(6, v))
                    for (int k = 0; k < 6; k += 2) add_point(v[k], v[k + 1], ctm_, half_line());
                break;
            case "re"_op:
                if (numbers(4, v)) {
                    const double w = half_line();
                    add_point(v[0], v[1], ctm_, w);
                    add_point(v[0] + v[2], v[1], ctm_, w);
                    add_point(v[0], v[1] + v[3], ctm_, w);
                    add_point(v[0] + v[2], v[1] + v[3], ctm_, w);
                }
                break;
            case "d0"_op:
                if (numbers(2, v)) extent_.width = v[0];
                break;
            case "d1"_op:
                if (numbers(6, v)) {
                    extent_.width = v[0];
                    add_box({v[2], v[3], v[4], v[5]}, ctm_);
                }
                break;
            case "Do"_op: {
                std::optional<CorExtract::Rect> box;
                if (!ops_.empty() && ops_.back().kind == CorExtract::kTokenName) box = xobject_box_(ops_.back().name);
                if (box) add_box({box->x0, box->y0, box->x1, box->y1}, ctm_);
                else extent_.bounded = false;
                break;
            }
            case "sh"_op: case "Tj"_op: case "TJ"_op: case "'"_op: case "\""_op:
                extent_.bounded = false;
                break;
            default:
                break;
        }
    }

    struct Saved {
        Matrix ctm;
        double line_width;
    };

    // Held by reference, so the callback must outlive the walk. The members below carry over
    // between calls of run, so each stream needs its own walker.
    const XObjectBox& xobject_box_;
    std::vector<CorExtract::ContentToken> ops_;
    Matrix ctm_{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    double line_width_ = 1.0;
    std::vector<Saved> saved_;
    PaintedExtent extent_;
};

}  // namespace

PaintedExtent painted_extent(const std::vector<uint8_t>& content, const XObjectBox& xobject_box) {
    return ExtentWalk(xobject_box).run(content);
}

}  // namespace corvane
