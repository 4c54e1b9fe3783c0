#include "editing/insert_text/page_content.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string_view>

#include "document/dict_text.h"
#include "document/object_value_end.h"
#include "editing/dict_end.h"
#include "editing/insert_text/font_choice.h"
#include "editing/insert_text/font_embed.h"
#include "editing/insert_text/shaping_mutex.h"
#include "editing/insert_text/text_codepoints.h"
#include "editing/insert_text/text_layout.h"
#include "editing/pdf_number_text.h"

namespace Corvane {
namespace {

std::string object_text(const CorExtract::CorPdfObject& obj, const std::string& dict) {
    return std::to_string(obj.num) + " " + std::to_string(obj.gen) + " obj\n" + dict + "\nendobj\n";
}

// Where the value of the key that ends at `pos` starts, as the reader takes it; npos at the end.
size_t value_at(const std::string& text, size_t pos) { return CorExtract::value_start(text, pos); }

bool is_digit_at(const std::string& text, size_t pos) {
    return pos != std::string::npos && pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
}

bool dict_open_at(const std::string& text, size_t pos) {
    return pos != std::string::npos && pos + 1 < text.size() && text[pos] == '<' && text[pos + 1] == '<';
}

// Rotations in single precision leave values like -4e-8 where a zero belongs.
std::string matrix_entry(float v) {
    std::string t = format_fixed(v, 4);
    return t == "-0.0000" ? "0.0000" : t;
}

// The object the reference at pos names, taken as the reader takes one ("n g R"), or 0 when
// none stands there ("2 0 V" and a lone number name no object for the reader).
int reference_at(const std::string& text, size_t pos) {
    int num = 0, gen = 0;
    if (pos >= text.size() || !CorExtract::cv_parse_obj_ref(text.c_str() + pos, num, gen) || num < 1) return 0;
    return num;
}

// The object holds a dictionary and nothing else (no stream, no other value): only such an
// object can take entries without losing what it is.
bool is_plain_dictionary(const CorExtract::CorPdfObject& obj) {
    return !obj.has_stream && CorExtract::is_dictionary_of_body(obj.dict, obj.body);
}

// The text with the reference that starts at v replaced by `value`: the reference as the reader
// takes it, glued bytes and all ("+5 0 R", "5\f0 R", "5 0 Rd").
std::string replace_reference(const std::string& text, size_t v, const std::string& value) {
    int num = 0, gen = 0;
    const char* end = nullptr;
    size_t e = v;
    if (v < text.size() && CorExtract::cv_parse_obj_ref(text.c_str() + v, num, gen, &end))
        e = static_cast<size_t>(end - text.c_str());
    else if (const size_t end = v < text.size() ? CorExtract::pdf_value_end(text, v) : std::string::npos;
             end != std::string::npos && end > v)  // a lone number
        e = end;
    return text.substr(0, v) + value + text.substr(e);
}

// Replaces the value at v (a /Font entry's: no dictionary and no reference, "<>" or null, say) by
// `value`: a second /Font key after it would not be read, the first one found is. False when
// there is no value there that ends.
bool replace_other_value(std::string& text, size_t v, const std::string& value) {
    if (v == std::string::npos || v >= text.size()) return false;
    const size_t end = CorExtract::pdf_value_end(text, v);
    if (end == std::string::npos || end <= v) return false;
    text.replace(v, end - v, value);
    return true;
}

// Adds the entries before the last ">>" of the font dictionary object `number`; false when that
// object is not a plain dictionary (a stream, another value, nothing): it is not changed then.
bool extend_font_object(int number, const std::string& entries,
                        const std::function<CorExtract::CorPdfObject(int)>& read_object, const PutDict& put) {
    CorExtract::CorPdfObject font = read_object(number);
    if (!is_plain_dictionary(font)) return false;
    std::string dict = font.dict;
    size_t end = dict.rfind(">>");
    if (end == std::string::npos) return false;
    dict.insert(end, CorExtract::entries_before_close(dict, dict.find("<<"), end, entries));
    put(font, dict);
    return true;
}

// Indirect resources dictionary object: extend its /Font (inline or indirect) or give it one.
// False when the object is not a plain dictionary: nothing is changed then.
bool extend_resources_object(int number, const std::string& entries,
                             const std::function<CorExtract::CorPdfObject(int)>& read_object, const PutDict& put) {
    CorExtract::CorPdfObject res = read_object(number);
    if (!is_plain_dictionary(res)) return false;
    std::string dict = res.dict;
    size_t font_key = CorExtract::find_top_level_key(dict, "/Font");
    size_t v = font_key == std::string::npos ? std::string::npos : value_at(dict, font_key + 5);
    if (dict_open_at(dict, v)) {
        size_t end = find_dict_end(dict.data(), dict.size(), v);
        if (end != std::string::npos) {
            dict.insert(end, CorExtract::entries_before_close(dict, v, end, entries));
            put(res, dict);
            return true;
        }
    } else if (const int font = v == std::string::npos ? 0 : reference_at(dict, v)) {
        if (extend_font_object(font, entries, read_object, put)) return true;
        // The entry names no font dictionary: a new one takes its place.
        put(res, replace_reference(dict, v, "<< " + entries + ">>"));
        return true;
    } else if (replace_other_value(dict, v, "<< " + entries + ">>")) {
        put(res, dict);
        return true;
    }
    size_t last = dict.rfind(">>");
    if (last == std::string::npos) return true;
    // A /Font key that ends the dictionary takes the fonts for its value: a second key after it
    // would not be the one read.
    if (v == last) dict.insert(last, "<< " + entries + ">> ");
    else dict.insert(last, CorExtract::entries_before_close(dict, dict.find("<<"), last, " /Font << " + entries + ">> "));
    put(res, dict);
    return true;
}

}  // namespace

std::string add_font_resources(const CorExtract::CorPdfObject& page, const std::string& entries,
                               const std::function<CorExtract::CorPdfObject(int)>& read_object,
                               const PutDict& store) {
    std::string D = page.dict;
    // An object the walk changes may be the page itself (its own resources, its own font
    // dictionary): the entries then go into the page's dictionary, which its caller writes.
    const PutDict put = [&](const CorExtract::CorPdfObject& obj, const std::string& dict) {
        if (obj.num == page.num) D = dict;
        else store(obj, dict);
    };
    CorExtract::CorPdfObject current = page;
    std::set<int> visited = {page.num};
    // Up /Parent to the first node whose /Resources holds a dictionary, written there or behind a
    // reference, as the reader goes: a value that is no dictionary, or names none, is passed over.
    bool found = false;
    while (true) {
        const std::string& T = current.dict;
        size_t res = CorExtract::find_top_level_key(T, "/Resources");
        if (res != std::string::npos) {
            size_t v = value_at(T, res + 10);
            if (dict_open_at(T, v)) {
                found = true;
                break;
            }
            if (const int number = v == std::string::npos ? 0 : reference_at(T, v)) {
                if (extend_resources_object(number, entries, read_object, put)) return D;
                // The reader takes the page's resources from a dictionary there (a stream's, a
                // damaged one) that cannot be written back with a font more. When it holds fonts
                // the page's text is read in, the insertion cannot keep them; when not, the page
                // takes resources of its own in its place.
                const std::string held = read_object(number).dict;
                if (!held.empty()) {
                    if (CorExtract::find_top_level_key(held, "/Font") != std::string::npos)
                        throw std::runtime_error("the page's resources, object " + std::to_string(number) +
                                                 ", are a dictionary too damaged to take the inserted font");
                    if (current.num == page.num) return replace_reference(D, v, "<< /Font << " + entries + ">> >>");
                    break;
                }
            }
        }
        size_t parent = CorExtract::find_top_level_key(T, "/Parent");
        size_t pv = parent == std::string::npos ? std::string::npos : value_at(T, parent + 7);
        const int next = pv == std::string::npos ? 0 : reference_at(T, pv);
        if (next == 0) break;
        if (!visited.insert(next).second) break;
        current = read_object(next);
    }
    if (!found) {
        // No node holds resources: the page takes its own, in place of a value of its own that
        // holds none (a second /Resources key after it would not be the one read).
        const std::string fresh = "<< /Font << " + entries + ">> >>";
        size_t own = CorExtract::find_top_level_key(D, "/Resources");
        const size_t v = own == std::string::npos ? std::string::npos : value_at(D, own + 10);
        if (is_digit_at(D, v) || (v != std::string::npos && reference_at(D, v)))
            return replace_reference(D, v, fresh);  // names no object the reader reads
        if (replace_other_value(D, v, fresh)) return D;
        if (v != std::string::npos && D.compare(v, 2, ">>") == 0) {  // the key ends the dictionary
            D.insert(v, fresh + " ");
            return D;
        }
        size_t last = D.rfind(">>");
        if (last == std::string::npos) throw std::runtime_error("the page's dictionary has no end");
        D.insert(last, CorExtract::entries_before_close(D, D.find("<<"), last, " /Resources " + fresh + " "));
        return D;
    }

    const bool is_page = current.num == page.num;
    std::string T = is_page ? D : current.dict;
    size_t res = CorExtract::find_top_level_key(T, "/Resources");
    size_t open = value_at(T, res + 10);
    size_t e = find_dict_end(T.data(), T.size(), open);
    // Written into a dictionary that never closes, the font would not be read where it stands.
    if (e == std::string::npos) throw std::runtime_error("the page's resources never close: the inserted font cannot be added");
    size_t font_key = CorExtract::find_top_level_key(std::string_view(T).substr(open), "/Font");
    if (font_key != std::string::npos) font_key += open;
    size_t fv = font_key == std::string::npos ? std::string::npos : value_at(T, font_key + 5);
    const bool font_inside = fv != std::string::npos && font_key < e && fv < e;
    bool changed = false;
    if (font_inside && dict_open_at(T, fv)) {
        size_t fe = find_dict_end(T.data(), T.size(), fv);
        if (fe == std::string::npos)
            throw std::runtime_error("the page's fonts never close: the inserted font cannot be added");
        T.insert(fe, CorExtract::entries_before_close(T, fv, fe, entries));
        changed = true;
    } else if (const int font = font_inside ? reference_at(T, fv) : 0) {
        if (extend_font_object(font, entries, read_object, put)) return D;
        // The entry names no font dictionary: a new one takes its place.
        T = replace_reference(T, fv, "<< " + entries + ">>");
        changed = true;
    } else if (font_inside) {
        changed = replace_other_value(T, fv, "<< " + entries + ">>");
    }
    if (!changed && font_key != std::string::npos && font_key < e && fv == e) {
        T.insert(e, "<< " + entries + ">> ");  // the /Font key that ends the resources takes them
    } else if (!changed) {
        T.insert(e, CorExtract::entries_before_close(T, open, e, " /Font << " + entries + ">> "));
    }
    if (is_page) return T;
    put(current, T);
    return D;
}

namespace {

// Baseline to baseline, in font sizes.
constexpr float kLineAdvance = 1.2f;

// Whether wrapped lines at `size` stay inside a w x h rectangle: none wider than w, and the block
// as build_text_stream places it, from the first line's ascender to the last line's descender
// (asc and desc in font sizes), no taller than h.
bool wrapped_lines_fit(const std::vector<ShapedLine>& lines, float size, float w, float h, float asc, float desc) {
    for (const ShapedLine& line : lines)
        if (line.width > w) return false;
    const float between = kLineAdvance * size * static_cast<float>(lines.size() - 1);
    const float top = std::max(0.0f, (h - (size + between)) * 0.5f);
    return top + (asc + desc) * size + between <= h;
}

}  // namespace

std::string build_text_stream(const std::vector<CorInsertTextTask>& tasks, const std::vector<FontSlot*>& slots,
                              const PageMatrix& m, bool fit_spacing) {
    const PageMatrix inv = invert_page_matrix(m);
    std::string out = "q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\n";
    for (size_t i = 0; i < tasks.size(); ++i) {
        const CorInsertTextTask& task = tasks[i];
        FontSlot* slot = i < slots.size() ? slots[i] : nullptr;
        const float w = task.x1 - task.x0;
        const float h = task.y1 - task.y0;
        // Non-finite geometry would print "inf"/"nan" into the stream and break the whole page.
        if (!(w > 0) || !(h > 0) || !slot || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(task.size)) {
            continue;
        }
        float size = task.size;

        std::vector<uint32_t> cps = utf8_to_utf32(task.text);
        normalize_codepoints(cps);
        std::string text = utf32_to_utf8(cps);
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());

        const FontResolver resolver = resolve_task_font(task);
        auto layout_at = [&](float at_size) {
            std::lock_guard<std::mutex> lock(shaping_mutex);
            return layout_text(text, resolver, at_size, task.multiline ? w : 1e9f);
        };
        std::vector<ShapedLine> lines = layout_at(size);
        if (lines.empty()) continue;

        FT_Face face = slot->embedded_face ? slot->embedded_face : slot->face;
        float asc = 0.8f;
        float desc = 0.2f;
        if (face && face->units_per_EM != 0) {
            asc = static_cast<float>(face->ascender) / static_cast<float>(face->units_per_EM);
            desc = -static_cast<float>(face->descender) / static_cast<float>(face->units_per_EM);
        }

        float a0 = 1.0f;
        if (!task.multiline) {
            float natural = 0.0f;
            for (const ShapedLine& line : lines) natural += line.width;
            if (w < natural) {
                a0 = w / natural;
                if (!fit_spacing) {
                    size *= a0;
                    lines = layout_at(size);
                    a0 = 1.0f;
                }
            }
        } else if (!wrapped_lines_fit(lines, size, w, h, asc, desc)) {
            // Wrapped text stays inside its rectangle: the largest size (to a few parts in a
            // hundred thousand) at which its lines, wrapped anew, fit.
            float lo = 0.0f, hi = size;
            std::vector<ShapedLine> fitting;
            for (int step = 0; step < 17; ++step) {
                const float mid = 0.5f * (lo + hi);
                std::vector<ShapedLine> tried = layout_at(mid);
                if (wrapped_lines_fit(tried, mid, w, h, asc, desc)) {
                    lo = mid;
                    fitting = std::move(tried);
                } else {
                    hi = mid;
                }
            }
            if (fitting.empty()) continue;  // not even the smallest size tried fits: draw nothing
            size = lo;
            lines = std::move(fitting);
        }

        // The lines as one block, centred vertically (a single line on its own centred as before).
        const float block = size + kLineAdvance * size * static_cast<float>(lines.size() - 1);
        float y = std::min(task.y1, task.y0 + std::max(0.0f, (h - block) * 0.5f) + asc * size);

        // A component outside 0..255 would write an operand outside 0..1, which viewers treat
        // each in their own way.
        const float r = static_cast<float>(std::clamp(task.r, 0, 255)) / 255.0f;
        const float g = static_cast<float>(std::clamp(task.g, 0, 255)) / 255.0f;
        const float b = static_cast<float>(std::clamp(task.b, 0, 255)) / 255.0f;
        const std::string colour = format_fixed(r, 3) + " " + format_fixed(g, 3) + " " + format_fixed(b, 3);
        out += "BT\n" + colour + " rg\n";
        const bool synthetic_bold = task.bold && !slot->is_bold;
        if (synthetic_bold) out += "2 Tr\n" + colour + " RG\n" + format_fixed(0.03f * size, 4) + " w\n";
        const float shear = (task.italic && !slot->is_italic) ? 0.2125f : 0.0f;

        const std::string* last_font = nullptr;
        std::string last_font_name;
        for (const ShapedLine& line : lines) {
            float a = a0;
            float x = task.x0;
            // Aligned by its paragraph's direction, the one its glyphs were reordered with: a
            // Latin sentence quoting one Hebrew word still starts at the left edge.
            const bool rtl = line.paragraph_level % 2 != 0;
            if (rtl && line.width < w) {
                x = task.x1 - line.width;
            } else if (fit_spacing && line.width > w) {
                a = w / line.width;
            }
            for (const VisualGlyph& glyph : line.glyphs) {
                const std::string& name = glyph.font_name ? *glyph.font_name : slot->resource_name;
                if (name.empty()) continue;  // a font embedded in no call cannot be drawn
                if (!last_font || name != last_font_name) {
                    out += name + " " + format_fixed(size, 3) + " Tf\n";
                    last_font_name = name;
                    last_font = &last_font_name;
                }
                // Glyph space in top-down page space: x along (a, 0), up along (shear, -1), both
                // mapped into user space, so the text stands upright on the page as displayed
                // whatever its /Rotate. HarfBuzz offsets point up; page space points down.
                const float tx = x + glyph.x_offset;
                const float ty = y - glyph.y_offset;
                const float X = inv[0] * tx + inv[2] * ty + inv[4];
                const float Y = inv[1] * tx + inv[3] * ty + inv[5];
                out += matrix_entry(inv[0] * a) + " " + matrix_entry(inv[1] * a) + " " +
                       matrix_entry(inv[0] * shear - inv[2]) + " " + matrix_entry(inv[1] * shear - inv[3]) +
                       " " + format_fixed(X, 3) + " " + format_fixed(Y, 3) + " Tm\n" +
                       create_hex_string_single(glyph.gid) + " Tj\n";
                x += glyph.x_advance * a;
            }
            y += kLineAdvance * size;
        }
        if (synthetic_bold) out += "0 Tr\n";
        out += "ET\n";
    }
    out += "Q\n";
    return out;
}

void page_worker(PageWorkState& state) {
    CorExtract::CorPdfDocument* doc = state.doc;
    const int page_total = static_cast<int>(doc->page_ids.size());
    // The resources of one page may be another page's dictionary, or objects another page's
    // resources hold too: each page's changes are made on what the pages before it wrote, one
    // page at a time (under results_mutex), so that none is written over by another.
    auto read_object = [&state, doc](int number) {
        CorExtract::CorPdfObject obj;
        {
            std::lock_guard<std::mutex> lock(state.doc_mutex);
            obj = doc->read_obj(number);
        }
        auto it = state.changed_dicts.find(number);
        if (it != state.changed_dicts.end()) obj.dict = obj.body = it->second;
        return obj;
    };
    auto store = [&state](const CorExtract::CorPdfObject& obj, const std::string& dict) {
        state.changed_dicts[obj.num] = dict;
        state.modified_objects[obj.num] = object_text(obj, dict);
    };
    static const std::vector<FontSlot*> kNoSlots;
    while (true) {
        const size_t index = state.next_page.fetch_add(1);
        if (index >= state.pages.size()) break;
        const int page_index = state.pages[index].first;
        if (page_index < 0 || page_index >= page_total) continue;
        const std::vector<CorInsertTextTask>& tasks = *state.pages[index].second;

        CorExtract::PageGeometry geometry;
        {
            std::lock_guard<std::mutex> lock(state.doc_mutex);
            geometry = doc->get_page_geometry(page_index);
        }
        const PageMatrix m = compute_page_matrix(geometry);
        {
            std::lock_guard<std::mutex> lock(state.results_mutex);
            const CorExtract::CorPdfObject page = read_object(doc->page_ids[page_index]);
            try {
                store(page, add_font_resources(page, state.font_entries, read_object, store));
            } catch (const std::runtime_error& e) {
                throw std::runtime_error("page " + std::to_string(page_index) + ": " + e.what());
            }
        }
        auto slots_it = state.page_slots.find(page_index);
        const std::vector<FontSlot*>& slots = slots_it == state.page_slots.end() ? kNoSlots : slots_it->second;
        const std::string stream = build_text_stream(tasks, slots, m, state.fit_spacing);
        std::vector<uint8_t> packed = deflate_bytes(std::vector<uint8_t>(stream.begin(), stream.end()));
        {
            std::lock_guard<std::mutex> lock(state.results_mutex);
            state.page_streams[page_index] = std::move(packed);
        }
        const int finished = state.finished_pages.fetch_add(1) + 1;
        if (state.progress) state.progress(finished, state.task_pages);
    }
}

}  // namespace Corvane
