/*
 * Walks a content stream token by token, applies each operator to a graphics state and passes
 * characters, images and font names on to the extractor. run() checks the limits and sets the
 * initial state, then interpret() stacks operands until a keyword arrives, hands it to execute()
 * and clears the stack. execute() offers the operator to apply_state_operator first and handles
 * the rest in its own switch. A form drawn by Do goes back through run() one level deeper, with
 * its own state but the same extractor, counters and caches. These counters and caches are
 * therefore reset only at depth 0.
 */
#include "layout/cor_pdf_interpreter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>

#include "document/inline_image_extent.h"
#include "document/pdf_lexer.h"
#include "document/pdf_name_text.h"
#include "fonts/font_name_rules.h"
#include "layout/codespace_index.h"
#include "layout/unicode_lookups.h"
#include "layout/color_conversion.h"
#include "layout/color_operators.h"
#include "layout/color_space_def.h"
#include "layout/cor_text_extractor.h"
#include "layout/font_selections.h"
#include "layout/form_xobject.h"
#include "layout/glyph_width_table.h"
#include "layout/image_xobject.h"
#include "layout/inline_image.h"
#include "layout/interpreter_state.h"
#include "layout/marked_content.h"
#include "layout/text_showing.h"
#include "layout/text_state_operators.h"

namespace CorExtract {

namespace {

// The page itself is depth 0, so forms may nest 32 levels deep. This ends the recursion of a form
// that draws itself, before it can use up the native stack.
constexpr int kMaxFormRunDepth = 32;
// The depth limit alone doesn't stop a few forms that each draw many others. The count starts at 1
// for the page, so the 1,999th form run brings it to 2000 and still runs, and the next one is
// refused.
constexpr int kMaxNestedRunsPerPage = 2000;

// Each thread has its own: every g, rg, k and q/Q counts references on these, and a count that
// all worker threads changed would pass its cache line from core to core on every operator.
std::shared_ptr<const CorColorSpaceDef> device_space(int32_t kind) {
    auto make = [](int32_t k, int32_t n) {
        auto def = std::make_shared<CorColorSpaceDef>();
        def->kind = k;
        def->components = n;
        return std::shared_ptr<const CorColorSpaceDef>(std::move(def));
    };
    thread_local const auto gray = make(ColorSpaceKind::DeviceGray, 1);
    thread_local const auto rgb = make(ColorSpaceKind::DeviceRGB, 3);
    thread_local const auto cmyk = make(ColorSpaceKind::DeviceCMYK, 4);
    // A kind other than RGB or CMYK falls back to gray, so the result is never null.
    return kind == ColorSpaceKind::DeviceRGB ? rgb : kind == ColorSpaceKind::DeviceCMYK ? cmyk : gray;
}

// Turns a colour component into a byte. The negated test sends NaN to 0 along with zero and
// negative values, before lroundf could see it. Values above 1 become 255, and 0.5 gives 127.5,
// which rounds to 128.
uint32_t channel(float v) {
    if (!(v > 0.0f)) return 0;
    if (v > 1.0f) v = 1.0f;
    return static_cast<uint32_t>(std::lroundf(255.0f * v));
}

// Holds the state of one run over one stream; a form gets an instance of its own. The content and
// the resource maps are kept as references, so they must outlive the object.
class PageInterpreter {
public:
    PageInterpreter(const std::vector<uint8_t>& content, CorTextExtractor& extractor,
                    const PageFontUnicodeMap& unicode_maps, const PageFontWidthMap& width_maps,
                    const PageFontCodeBytesMap& code_bytes, const PageFontCodeSpaceMap& codespaces,
                    const PageFontMatrixMap& font_matrices, const PageFontVerticalMetricsMap& vertical_metrics,
                    const PageFontW2Map& w2_maps, const ColorSpaceMap& color_spaces,
                    std::shared_ptr<const FormXObjectMap> forms, std::shared_ptr<const ImageXObjectMap> images,
                    int depth, const Rect* page_clip, const StateFontMap* state_fonts)
        : content_(content),
          unicode_maps_(unicode_maps),
          width_maps_(width_maps),
          code_bytes_(code_bytes),
          codespaces_(codespaces),
          font_matrices_(font_matrices),
          vertical_metrics_(vertical_metrics),
          w2_maps_(w2_maps),
          color_spaces_(color_spaces),
          forms_(std::move(forms)),
          images_(std::move(images)),
          depth_(depth),
          page_clip_(page_clip),
          selections_(extractor),
          font_resources_{&unicode_maps_,  &width_maps_,       &code_bytes_, &codespaces_, &font_matrices_,
                          &vertical_metrics_, &w2_maps_,    state_fonts,  &selections_},
          run_(extractor) {}

    // Lets run() fill in the initial graphics state between construction and interpret().
    InterpreterRun& state() { return run_; }

    void interpret() {
        const size_t n = content_.size();
        auto& ops = run_.operands;
        while (pos_ < n) {
            // The operand is read in place on the stack, into the storage of the slot's earlier
            // operands.
            ContentToken& token = ops.push();
            std::string_view keyword;
            const ContentItem item = next_content_item(content_.data(), n, pos_, token, keyword);
            if (item == ContentItem::Operand) {
                // Operators read only the topmost operands, so a long run of operands without an
                // operator loses its oldest half instead of growing without bound.
                if (ops.size() > kMaxOperandStack) ops.drop_oldest(kMaxOperandStack / 2);
                continue;
            }
            // The slot was pushed before the kind of the item was known. A keyword, a skipped item
            // or the end leaves no operand, so the slot goes back before an operator looks at the
            // top of the stack.
            ops.pop();
            if (item == ContentItem::End) break;
            // Leaves the earlier operands in place, because the operator they belong to has yet to
            // come.
            if (item == ContentItem::Skipped) continue;
            // May itself move pos_: BI carries it past the image data.
            execute(keyword);
            // Runs for unknown operators too, so their operands can't be taken for those of the
            // next one.
            ops.clear();
        }
        // Reached at the end of the stream, whether or not each BMC or BDC had its EMC.
        close_marked_content(run_);
    }

private:
    // Callers change the state only when this returns true, so an operator whose numbers can't be
    // read has no effect. Their buffers hold six floats at most, which bounds k.
    bool numbers(size_t k, float* out) const { return top_numbers(run_.operands, k, out); }

    // Returns null when the stack is empty or its top is of another kind. The pointer goes into
    // the operand stack and is good only until the stack next changes.
    const ContentToken* top(int kind) const {
        if (run_.operands.empty() || run_.operands.back().kind != kind) return nullptr;
        return &run_.operands.back();
    }

    // Takes points already transformed by the matrix. The first point sets the box outright;
    // otherwise the default corners would be included in it. After (100, 200) and (50, 300) the
    // box is 50, 200, 100, 300.
    void extend_path_bbox(const std::array<float, 2>& p) {
        PathState& path = run_.path;
        if (!path.has_point) {
            path.box = Rect{p[0], p[1], p[0], p[1]};
            path.has_point = true;
            return;
        }
        path.box.x0 = std::min(path.box.x0, p[0]);
        path.box.y0 = std::min(path.box.y0, p[1]);
        path.box.x1 = std::max(path.box.x1, p[0]);
        path.box.y1 = std::max(path.box.y1, p[1]);
    }

    // Adds curve control points as if they were on the path. A Bézier curve lies within the hull
    // of its points, so the box encloses it but can be larger than the curve. With six floats in
    // v, count may not exceed 3.
    void add_points(size_t count) {
        float v[6];
        if (!numbers(2 * count, v)) return;
        for (size_t i = 0; i < count; ++i) extend_path_bbox(transform_point(run_.gs.ctm, v[2 * i], v[2 * i + 1]));
        run_.path.has_segments = true;
    }

    // Applies a clip that W asked for, then drops the path. The clip is kept as a bounding box,
    // not as the path's shape: a clip from x 0 to 100 and a path from 50 to 150 leave 50 to 100.
    // Boxes that don't overlap give x0 > x1 or y0 > y1. A path without points leaves the clip as
    // it was.
    void end_path() {
        PathState& path = run_.path;
        GraphicsState& gs = run_.gs;
        if (path.clip_pending && path.has_point) {
            if (gs.clip_active) {
                gs.clip = Rect{std::max(gs.clip.x0, path.box.x0), std::max(gs.clip.y0, path.box.y0),
                               std::min(gs.clip.x1, path.box.x1), std::min(gs.clip.y1, path.box.y1)};
            } else {
                gs.clip = path.box;
                gs.clip_active = true;
            }
        }
        // Also clears the pending clip, so one W affects one path.
        path = PathState{};
    }

    void show_top_string() {
        if (!run_.in_text) return;
        if (const ContentToken* s = top(kTokenString)) show_text_string(run_, s->bytes);
    }

    // Strings and numbers must be taken in order, since each number shifts the pen for the string
    // after it. Items of other kinds are passed over.
    void show_array(const ContentToken& array) {
        TextState& ts = run_.gs.text;
        for (const ContentToken& item : array.items) {
            if (item.kind == kTokenString) {
                show_text_string(run_, item.bytes);
            } else if (item.kind == kTokenNumber) {
                move_by_adjustment(ts, operand_float(item.number));
            }
        }
    }

    // Looks among the images first, so a name found in both maps draws the image. A form is run at
    // once, at its place in the stream, so its text reaches the extractor between the text before
    // and after it.
    void draw_xobject(const std::string& name) {
        GraphicsState& gs = run_.gs;
        if (images_) {
            if (auto it = images_->find(name); it != images_->end()) {
                // The block shares the page's image map rather than copying the record.
                run_.extractor.add_image(image_box(gs.ctm), std::shared_ptr<const CorImageXObject>(images_, &it->second));
                return;
            }
        }
        if (!forms_) return;
        const auto it = forms_->find(name);
        if (it == forms_->end()) return;
        const CorFormXObject& form = it->second;
        if (!form.content || form.content->empty()) return;
        // The form's own matrix applies first and the matrix current at Do second.
        const PdfMatrix ctm = multiply_matrix(form.matrix, gs.ctm);
        const Rect clip = gs.clip;
        const FormFontMaps& fonts = *form.fonts;
        // The nested run gets the current clip, colours and render mode through const pointers and
        // works on a state of its own, so nothing the form sets comes back and no save and restore
        // is needed here. A form that inherits resources gets the very map it was found in and can
        // name itself again; the depth limit ends that.
        CorPdfInterpreter::run(*form.content, run_.extractor, fonts.font_unicode_map, fonts.font_width_map,
                               fonts.font_code_bytes_map, fonts.font_codespace_map, fonts.font_matrix_map,
                               fonts.font_vertical_metrics_map, fonts.font_w2_map, *form.color_spaces,
                               form.inherits_resources ? forms_ : form.nested_forms,
                               form.inherits_resources ? images_ : form.images, ctm.data(), depth_ + 1,
                               page_clip_,
                               gs.clip_active ? &clip : nullptr, &gs.fill_rgb, &gs.stroke_rgb, gs.fill_space.get(),
                               gs.stroke_space.get(), &gs.render_mode, &fonts.state_fonts);
    }

    // An image paints the unit square of the current matrix.
    static Rect image_box(const PdfMatrix& ctm) {
        // All four corners are needed because the matrix may rotate or skew. With 0 100 -50 0 200
        // 300 they land on (200, 300), (200, 400), (150, 300) and (150, 400), so the box is 150,
        // 300, 200, 400.
        const auto p0 = transform_point(ctm, 0, 0), p1 = transform_point(ctm, 1, 0);
        const auto p2 = transform_point(ctm, 0, 1), p3 = transform_point(ctm, 1, 1);
        return Rect{std::min({p0[0], p1[0], p2[0], p3[0]}), std::min({p0[1], p1[1], p2[1], p3[1]}),
                    std::max({p0[0], p1[0], p2[0], p3[0]}), std::max({p0[1], p1[1], p2[1], p3[1]})};
    }

    void inline_image() {
        const std::string_view content(reinterpret_cast<const char*>(content_.data()), content_.size());
        const InlineImageExtent extent = find_inline_image_extent(content, pos_);
        // Moves on before the image is read, so the loop resumes after the data even if no image
        // results. Otherwise the raw samples would be parsed as operators.
        pos_ = extent.end;
        if (auto image = read_inline_image(content, extent, run_.extractor.image_samples))
            run_.extractor.add_image(image_box(run_.gs.ctm), std::move(image));
    }

    // Saves the graphics state only. The current path and in_text belong to run_ itself, so q and
    // Q leave them alone.
    void save_state() {
        if (q_saves(run_.saved.size(), run_.unsaved_q)) run_.saved.push_back(run_.gs);
    }

    void restore_state() {
        // A true answer has to mean that saved holds an entry, since back() on an empty vector is
        // undefined. The check gets the same depth and unsaved_q that save_state() passes for q.
        if (!Q_restores(run_.saved.size(), run_.unsaved_q)) return;
        run_.gs = std::move(run_.saved.back());
        run_.saved.pop_back();
    }

    // Packs red into the high byte: 1 0.5 0 becomes 0xFF8000. The space changes along with the
    // colour, so a later sc or SC reads its operands as RGB.
    void set_rgb(uint32_t& rgb, std::shared_ptr<const CorColorSpaceDef>& space) {
        float v[3];
        if (!numbers(3, v)) return;
        rgb = channel(v[0]) << 16 | channel(v[1]) << 8 | channel(v[2]);
        space = device_space(ColorSpaceKind::DeviceRGB);
    }

    void execute(std::string_view op) {
        GraphicsState& gs = run_.gs;
        PathState& path = run_.path;
        float v[6];
        const uint32_t code = op_code(op);
        std::string font_name;
        // A true result means the operator's effect on the state is done. What remains for this
        // class is what needs the extractor or the run: naming the font, starting a text object
        // and showing the strings of the two quote operators.
        if (apply_state_operator(gs, code, run_.operands, font_resources_, &font_name)) {
            // The extractor gives equal names one id within a page, so a page and its forms agree
            // on the font of a character.
            if (!font_name.empty()) gs.text.font = run_.extractor.intern_font(font_name);
            switch (code) {
                case "BT"_op:
                    gs.prev_bidi = 0;
                    run_.extractor.hint_new_text_obj();
                    run_.in_text = true;
                    break;
                case "'"_op: case "\""_op:
                    if (run_.in_text)
                        if (const ContentToken* s = quoted_string(code, run_.operands)) show_text_string(run_, s->bytes);
                    break;
                default:
                    break;
            }
            return;
        }
        switch (code) {
            case "BI"_op: {
                inline_image();
                break;
            }
            case "q"_op: {
                save_state();
                break;
            }
            case "Q"_op: {
                restore_state();
                break;
            }
            // Does not use add_points() because the transformed point is also needed as the start
            // of the subpath, to which h returns.
            case "m"_op: {
                if (numbers(2, v)) {
                    const auto p = transform_point(gs.ctm, v[0], v[1]);
                    extend_path_bbox(p);
                    path.subpath_start = p;
                    path.has_segments = true;
                }
                break;
            }
            case "l"_op: {
                add_points(1);
                break;
            }
            case "c"_op: {
                add_points(3);
                break;
            }
            // Both operators give two points and leave one control point implied: it coincides
            // with the current point for v and with the end point for y, so the box loses nothing.
            case "v"_op: case "y"_op: {
                add_points(2);
                break;
            }
            case "h"_op: {
                if (path.has_segments) extend_path_bbox(path.subpath_start);
                break;
            }
            // Each corner is transformed by itself because the matrix may rotate the rectangle. A
            // negative size needs no special case: under the identity matrix, 100 100 -20 30 spans
            // x 80 to 100 and y 100 to 130.
            case "re"_op: {
                if (numbers(4, v)) {
                    const auto p0 = transform_point(gs.ctm, v[0], v[1]);
                    extend_path_bbox(p0);
                    extend_path_bbox(transform_point(gs.ctm, v[0] + v[2], v[1]));
                    extend_path_bbox(transform_point(gs.ctm, v[0] + v[2], v[1] + v[3]));
                    extend_path_bbox(transform_point(gs.ctm, v[0], v[1] + v[3]));
                    path.subpath_start = p0;
                    path.has_segments = true;
                }
                break;
            }
            // Only notes the request. The clip changes in end_path(), when the painting operator
            // that follows ends the path.
            case "W"_op: case "W*"_op: {
                path.clip_pending = true;
                break;
            }
            // Painting reports nothing to the extractor. For these operators only the end of the
            // path matters, and n counts like the others because W is often followed by it.
            case "S"_op: case "s"_op: case "f"_op: case "F"_op: case "f*"_op:
            case "B"_op: case "B*"_op: case "b"_op: case "b*"_op: case "n"_op: {
                end_path();
                break;
            }
            case "Do"_op: {
                if (const ContentToken* name = top(kTokenName)) draw_xobject(name->name);
                break;
            }
            case "BDC"_op: {
                begin_marked_content_with_properties(run_);
                break;
            }
            case "BMC"_op: {
                begin_marked_content(run_);
                break;
            }
            case "DP"_op: {
                marked_content_point_with_properties(run_);
                break;
            }
            case "MP"_op:  // a point without properties marks nothing that is read here
                break;
            case "EMC"_op: {
                end_marked_content(run_);
                break;
            }
            // Strings shown from here until the next BT are ignored.
            case "ET"_op: {
                run_.in_text = false;
                break;
            }
            case "Tr"_op: {
                // Zero, negative values and NaN become mode 0, and 7 or more becomes 7, so lround
                // sees only values between them: 2.6 gives 3.
                if (numbers(1, v))
                    gs.render_mode = !(v[0] > 0.0f) ? 0 : v[0] >= 7.0f ? 7 : static_cast<int>(std::lround(v[0]));
                break;
            }
            // Makes a new definition instead of changing the current one, which states saved by q
            // may still share.
            case "cs"_op: {
                if (const ContentToken* name = top(kTokenName))
                    gs.fill_space = std::make_shared<const CorColorSpaceDef>(
                        resolve_color_space(color_spaces_, name->name, *gs.fill_space));
                break;
            }
            case "CS"_op: {
                if (const ContentToken* name = top(kTokenName))
                    gs.stroke_space = std::make_shared<const CorColorSpaceDef>(
                        resolve_color_space(color_spaces_, name->name, *gs.stroke_space));
                break;
            }
            case "sc"_op: case "scn"_op: {
                // fill_space is used without a null test. That holds because run() sets both
                // spaces before the first operator and the operators here replace them only with
                // new objects.
                set_color_from_operands(*gs.fill_space, run_.operands, gs.fill_rgb);
                break;
            }
            case "SC"_op: case "SCN"_op: {
                set_color_from_operands(*gs.stroke_space, run_.operands, gs.stroke_rgb);
                break;
            }
            case "g"_op: {
                if (numbers(1, v)) {
                    gs.fill_rgb = gray_to_rgb(v[0]);
                    gs.fill_space = device_space(ColorSpaceKind::DeviceGray);
                }
                break;
            }
            case "G"_op: {
                if (numbers(1, v)) {
                    gs.stroke_rgb = gray_to_rgb(v[0]);
                    gs.stroke_space = device_space(ColorSpaceKind::DeviceGray);
                }
                break;
            }
            case "rg"_op: {
                set_rgb(gs.fill_rgb, gs.fill_space);
                break;
            }
            case "RG"_op: {
                set_rgb(gs.stroke_rgb, gs.stroke_space);
                break;
            }
            // The colour and its space are set together, and only if all four numbers were read.
            case "k"_op: {
                if (numbers(4, v)) {
                    gs.fill_rgb = cmyk_to_rgb(v[0], v[1], v[2], v[3]);
                    gs.fill_space = device_space(ColorSpaceKind::DeviceCMYK);
                }
                break;
            }
            case "K"_op: {
                if (numbers(4, v)) {
                    gs.stroke_rgb = cmyk_to_rgb(v[0], v[1], v[2], v[3]);
                    gs.stroke_space = device_space(ColorSpaceKind::DeviceCMYK);
                }
                break;
            }
            case "Tj"_op: {
                show_top_string();
                break;
            }
            case "TJ"_op: {
                if (run_.in_text)
                    if (const ContentToken* array = top(kTokenArray)) show_array(*array);
                break;
            }
            // Unknown operators change nothing.
            default:
                break;
        }
    }

    const std::vector<uint8_t>& content_;
    const PageFontUnicodeMap& unicode_maps_;
    const PageFontWidthMap& width_maps_;
    const PageFontCodeBytesMap& code_bytes_;
    const PageFontCodeSpaceMap& codespaces_;
    const PageFontMatrixMap& font_matrices_;
    const PageFontVerticalMetricsMap& vertical_metrics_;
    const PageFontW2Map& w2_maps_;
    const ColorSpaceMap& color_spaces_;
    // Held by shared ownership because images handed to the extractor and nested runs hold on to
    // these maps too.
    std::shared_ptr<const FormXObjectMap> forms_;
    std::shared_ptr<const ImageXObjectMap> images_;
    int depth_;
    // Passed unchanged to nested runs, which intersect it with the clip current at Do.
    const Rect* page_clip_;
    FontSelections selections_;
    // Points at selections_ in this same object, so a copied or moved interpreter would still
    // refer to the old one.
    FontResources font_resources_;
    InterpreterRun run_;
    // Offset of the next unread byte in content_, shared by the main loop and inline_image().
    size_t pos_ = 0;
};

}  // namespace

// Sets up and runs one stream. A run refused by a limit returns without a word to the caller, so
// the page goes on without that form.
void CorPdfInterpreter::run(const std::vector<uint8_t>& content, CorTextExtractor& extractor,
                            const PageFontUnicodeMap& unicode_maps, const PageFontWidthMap& width_maps,
                            const PageFontCodeBytesMap& code_bytes, const PageFontCodeSpaceMap& codespaces,
                            const PageFontMatrixMap& font_matrices, const PageFontVerticalMetricsMap& vertical_metrics,
                            const PageFontW2Map& w2_maps, const ColorSpaceMap& color_spaces,
                            std::shared_ptr<const FormXObjectMap> forms, std::shared_ptr<const ImageXObjectMap> images,
                            const float* ctm, int depth, const Rect* page_clip, const Rect* outer_clip,
                            const uint32_t* fill_rgb, const uint32_t* stroke_rgb, const CorColorSpaceDef* fill_space,
                            const CorColorSpaceDef* stroke_space, const int* render_mode,
                            const StateFontMap* state_fonts) {
    if (depth > kMaxFormRunDepth) return;
    if (depth == 0) {
        // The page counts as the first run, but its own bytes are not charged to the limit for
        // nested content.
        nested_run_count = 1;
        nested_run_bytes = 0;
        // Cleared at the start as well as at the end, because an empty page returns before the
        // clearing at the end.
        clear_codespace_index_cache();
        clear_glyph_width_tables();
        page_unicode_lookups().clear();
    } else {
        if (++nested_run_count > kMaxNestedRunsPerPage) return;
        // Compared by subtraction so that a huge size can't overflow a sum. The difference doesn't
        // wrap, because bytes are added only after they have passed this test and the total thus
        // stays within the limit.
        if (content.size() > kMaxNestedRunBytesPerPage - nested_run_bytes) return;
        nested_run_bytes += content.size();
    }

    PageInterpreter interpreter(content, extractor, unicode_maps, width_maps, code_bytes, codespaces, font_matrices,
                                vertical_metrics, w2_maps, color_spaces, std::move(forms), std::move(images), depth,
                                page_clip, state_fonts);
    // The initial state must be in place before interpret(), whose first operator may already
    // depend on it.
    GraphicsState& gs = interpreter.state().gs;
    if (ctm) std::copy(ctm, ctm + 6, gs.ctm.begin());
    if (page_clip) {
        gs.clip = *page_clip;
        // With both clips given, only their common area counts, so a form can't show more than the
        // page does.
        if (outer_clip)
            gs.clip = Rect{std::max(page_clip->x0, outer_clip->x0), std::max(page_clip->y0, outer_clip->y0),
                           std::min(page_clip->x1, outer_clip->x1), std::min(page_clip->y1, outer_clip->y1)};
    } else if (outer_clip) {
        gs.clip = *outer_clip;
    }
    // Tells end_path() whether to intersect the first new clip with this one or to take it as it
    // is.
    gs.clip_active = page_clip || outer_clip;
    if (fill_rgb) gs.fill_rgb = *fill_rgb;
    if (stroke_rgb) gs.stroke_rgb = *stroke_rgb;
    // The caller passes a bare pointer, so the definition is copied into one that this run owns
    // and its saved states can share.
    gs.fill_space = fill_space ? std::make_shared<const CorColorSpaceDef>(*fill_space)
                               : device_space(ColorSpaceKind::DeviceGray);
    gs.stroke_space = stroke_space ? std::make_shared<const CorColorSpaceDef>(*stroke_space)
                                   : device_space(ColorSpaceKind::DeviceGray);
    // Keeps the mode within 0 to 7, the same range that Tr allows.
    if (render_mode) gs.render_mode = std::clamp(*render_mode, 0, 7);
    if (content.empty()) return;
    interpreter.interpret();
    // Only the page clears the caches. A form that did so on its return would take them from the
    // rest of the page.
    if (depth == 0) {
        clear_codespace_index_cache();
        clear_glyph_width_tables();
        page_unicode_lookups().clear();
    }
}

}  // namespace CorExtract
