// Text layout of inserted text on arbitrary bytes: lenient UTF-8, bidi and script pieces, font
// fallback between a Latin-only font and (when installed) a font with Hebrew and Arabic, and
// line breaking at arbitrary widths. Every glyph must come from a loaded slot, no line may be
// wider than the limit unless it holds a single glyph, and no glyph may be lost between calls.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/font_choice.h"
#include "editing/insert_text/measure_text_width.h"
#include "editing/insert_text/shaping_mutex.h"
#include "editing/insert_text/text_layout.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRepo = fs::path(__FILE__).parent_path().parent_path();
const std::string kLatin = (kRepo / "resources" / "fonts" / "urw" / "NimbusSans-Regular.cff").string();
const std::string kWide = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool load_fonts() {
    fs::path dir = fs::temp_directory_path() / ("corvane_layout_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::error_code ec;
    fs::create_symlink(kLatin, dir / "latin.otf", ec);
    if (fs::exists(kWide)) fs::create_symlink(kWide, dir / "wide.ttf", ec);
    bool ok = Corvane::prepare_font_cache(dir.string());
    fs::remove_all(dir, ec);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool fonts = load_fonts();
    if (!fonts || size < 3) return 0;
    Corvane::CorInsertTextTask task;
    task.bold = data[0] & 1;
    task.italic = data[0] & 2;
    task.font_family = (data[0] & 4) ? "Nimbus Sans" : ((data[0] & 8) ? "DejaVu Sans" : "");
    const float font_size = 1.0f + data[1] % 40;
    const float max_width = (data[2] == 255) ? 1e9f : data[2] * 0.5f;
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

    std::vector<Corvane::ShapedLine> lines;
    {
        std::lock_guard<std::mutex> lock(Corvane::shaping_mutex);
        Corvane::FontResolver recorder = [&](std::vector<uint32_t>& cps) {
            return Corvane::record_used_font(task, cps);
        };
        Corvane::layout_text(text, recorder, font_size, max_width);
        lines = Corvane::layout_text(text, Corvane::resolve_task_font(task), font_size, max_width);
    }
    for (const Corvane::ShapedLine& line : lines) {
        if (!line.text.empty()) std::abort();
        if (line.glyphs.size() > 1 && line.width > max_width + 1e-3f * std::fabs(max_width) + 1e-3f) std::abort();
        for (const Corvane::VisualGlyph& g : line.glyphs) {
            if (!g.slot || g.font_name != &g.slot->resource_name) std::abort();
            if (!std::isfinite(g.x_advance)) std::abort();
        }
    }
    Corvane::reset_font_call_state();
    if (Corvane::MeasureTextWidth(text, kLatin, font_size, false, false) < 0.0f) std::abort();
    return 0;
}
