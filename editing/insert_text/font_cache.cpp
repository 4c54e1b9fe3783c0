/*
 * Finds font files, opens each as a slot with a FreeType face, a HarfBuzz font and a table of
 * covered code points, and keeps the slots in process-wide state between calls. Preparing the
 * cache either resets the per-call state of a valid one or empties it and searches the requested
 * directory, the fallback directories and the system folders, stopping at the first stage that
 * yields a font. The coverage grid is filled last, from the finished slot grid. Pointers to slots
 * hold only until the cache is rebuilt or cleared.
 */
#include "editing/insert_text/font_cache.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include <hb-ft.h>

#include "editing/insert_text/font_family.h"

namespace Corvane {

FontSlotGrid& font_slot_grid = *new FontSlotGrid();
CoverageGrid coverage_grid;
std::string cached_fonts_dir;
FT_Library insert_ft_library = nullptr;
std::string grid_fonts_dir;
std::deque<FontSlot>& extra_font_slots = *new std::deque<FontSlot>();
std::map<FontRequestKey, RequestedFont> requested_font_slots;

namespace {

namespace fs = std::filesystem;

// A discovery for exactly `cached_fonts_dir` loaded at least one font.
bool cache_valid = false;

// Changes only A to Z, so the result does not depend on the locale and the bytes of non-ASCII
// UTF-8 characters pass through unchanged.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

bool read_whole_file(const fs::path& path, std::vector<uint8_t>& out) {
    // Opened at the end so that tellg gives the size, which is why seekg must go back to 0 before
    // reading. An empty file counts as a failure.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::streamoff size = in.tellg();
    if (size <= 0) return false;
    in.seekg(0);
    out.resize(static_cast<size_t>(size));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

void load_font_file(const fs::path& path, FT_Library library, bool hold_bytes = true) {
    FontSlot slot;
    if (!load_font_slot(path.string(), library, hold_bytes, slot)) return;
    // The style flags set while loading pick the cell, so a bold italic font lands in [1][1]. A
    // face opened from memory points into the slot's bytes, so that buffer must keep its address
    // when the slot is moved.
    font_slot_grid[slot.is_bold ? 1 : 0][slot.is_italic ? 1 : 0].push_back(std::move(slot));
}

void destroy_all_slots() {
    // These entries hold raw pointers into the grid and the extra slots, so they must go whenever
    // the slots do; one left behind would point to a destroyed slot.
    requested_font_slots.clear();
    extra_font_slots.clear();
    for (auto& row : font_slot_grid)
        for (auto& cell : row) cell.clear();
    for (auto& row : coverage_grid)
        for (auto& cell : row) cell.clear();
}

// Directories searched, in order, when the caller's fonts directory has no font; the first that
// yields a font ends the search. Relative to the working directory, never to where the module
// was built: an installed module must not read from its build tree.
std::vector<fs::path> fallback_font_directories() { return {fs::path("fonts"), fs::path("corvane") / "fonts"}; }

// Kept apart from the list because an empty replacement list is meaningful: it searches no system
// folder at all, whereas no replacement searches the usual ones.
bool system_dirs_overridden = false;
std::vector<std::string> system_dirs_override;

bool is_font_file(const fs::path& path) {
    std::string ext = lower_ascii(path.extension().string());
    return ext == ".ttf" || ext == ".otf";
}

bool is_directory_quiet(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

bool load_font_slot(const std::string& path, FT_Library library, bool hold_bytes, FontSlot& slot) {
    slot.path = path;
    if (hold_bytes) {
        if (!read_whole_file(path, slot.bytes)) return false;
        // FreeType does not copy the buffer, so slot.bytes must stay alive and unchanged for as
        // long as the face is used.
        if (FT_New_Memory_Face(library, slot.bytes.data(), static_cast<FT_Long>(slot.bytes.size()), 0, &slot.face) !=
            0) {
            slot.face = nullptr;
            return false;
        }
    } else if (FT_New_Face(library, slot.path.c_str(), 0, &slot.face) != 0) {
        slot.face = nullptr;
        return false;
    }
    FT_Face face = slot.face;
    slot.face_name = face->family_name ? face->family_name : "";
    std::string fam = lower_ascii(slot.face_name);
    std::string file = lower_ascii(fs::path(path).filename().string());
    // A style flag or a name is enough: a file called Sample-Bold.ttf counts as bold even when the
    // font's own flag is clear.
    bool bold = (face->style_flags & FT_STYLE_FLAG_BOLD) || contains(file, "bold") || contains(fam, "bold");
    // "oblique" marks italic only in the file name.
    bool italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) || contains(file, "italic") ||
                  contains(file, "oblique") || contains(fam, "italic");
    slot.family = normalize_font_family(slot.face_name);
    slot.black = contains(fam, "black");
    slot.heavy = contains(fam, "heavy");
    slot.light = contains(fam, "light");
    slot.thin = contains(fam, "thin");
    slot.regular = true;
    slot.is_bold = bold;
    slot.is_italic = italic;

    slot.coverage.assign(kCoverageSize, false);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FT_UInt gindex = 0;
    // Walks the characters of the charmap until glyph index 0 marks the end. Code points at or
    // above kCoverageSize are not recorded, which keeps the index within the table.
    FT_ULong code = FT_Get_First_Char(face, &gindex);
    while (gindex != 0) {
        if (code < kCoverageSize) slot.coverage[code] = true;
        code = FT_Get_Next_Char(face, code, &gindex);
    }

    // One pixel per font unit: in a font with 1000 units per em, an advance of 500 units measures
    // 500 pixels. This has to precede creating the HarfBuzz font, which takes its scale from the
    // face's current size.
    FT_Set_Pixel_Sizes(face, face->units_per_EM, face->units_per_EM);
    // With no destroy callback HarfBuzz does not take over the face, so the face must outlive
    // hb_font.
    slot.hb_font = hb_ft_font_create(face, nullptr);
    hb_ft_font_set_funcs(slot.hb_font);
    return true;
}

void scan_font_directory(const std::string& dir, FT_Library library) {
    // A NUL would cut the path short at the system call and name another directory.
    if (dir.find('\0') != std::string::npos) return;
    fs::path root(dir);
    if (!fs::exists(root) || !fs::is_directory(root)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        // A dangling or looping link is skipped like any file that cannot be loaded.
        std::error_code ec;
        if (!entry.is_regular_file(ec) || ec) continue;
        if (!is_font_file(entry.path())) continue;
        load_font_file(entry.path(), library);
    }
}

void scan_font_tree(const std::string& dir, FT_Library library) {
    if (dir.find('\0') != std::string::npos) return;
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || ec) return;
    // Sorted, so that which of two equally good system fonts wins does not depend on the order
    // the file system lists them in.
    std::vector<fs::path> files;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // An error during the walk ends it without throwing, and the files collected so far are still
    // loaded.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fe;
        if (it->is_regular_file(fe) && !fe && is_font_file(it->path())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) load_font_file(file, library, false);
}

std::vector<std::string> system_font_directories() {
    if (system_dirs_overridden) return system_dirs_override;
    std::vector<std::string> dirs;
    const char* home = std::getenv("HOME");
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // An empty variable counts as unset. With HOME=/h alone the first folder is
    // /h/.local/share/fonts; with XDG_DATA_HOME=/d as well it is /d/fonts instead.
    if (data_home && *data_home) {
        dirs.push_back(std::string(data_home) + "/fonts");
    } else if (home && *home) {
        dirs.push_back(std::string(home) + "/.local/share/fonts");
    }
    if (home && *home) dirs.push_back(std::string(home) + "/.fonts");
    dirs.push_back("/usr/local/share/fonts");
    dirs.push_back("/usr/share/fonts");
    return dirs;
}

const std::vector<std::string>* system_font_directories_override() {
    return system_dirs_overridden ? &system_dirs_override : nullptr;
}

void set_system_font_directories(const std::vector<std::string>* dirs) {
    system_dirs_overridden = dirs != nullptr;
    system_dirs_override = dirs ? *dirs : std::vector<std::string>();
    // The loaded fonts may have come from the previous folders, so they are dropped and the next
    // prepare searches again.
    clear_font_cache();
}

// Any non-zero bold or italic selects index 1. The result points into a vector, so adding slots to
// that cell can invalidate it.
FontSlot* find_font_by_family(int bold, int italic, const std::string& key) {
    if (key.empty()) return nullptr;
    for (FontSlot& slot : font_slot_grid[bold ? 1 : 0][italic ? 1 : 0])
        if (font_family_matches(slot.family, key)) return &slot;
    return nullptr;
}

bool font_grid_empty() {
    for (const auto& row : font_slot_grid)
        for (const auto& cell : row)
            if (!cell.empty()) return false;
    return true;
}

void reset_font_call_state() {
    for (auto& row : font_slot_grid)
        for (auto& cell : row)
            for (FontSlot& slot : cell) slot.reset_call_state();
    for (FontSlot& slot : extra_font_slots) slot.reset_call_state();
}

void clear_font_cache() {
    destroy_all_slots();
    cached_fonts_dir.clear();
    grid_fonts_dir.clear();
    cache_valid = false;
}

bool prepare_font_cache(const std::string& fonts_dir) {
    // The key is the directory asked for, not the one that supplied the fonts, so a request served
    // by a fallback folder also hits the cache next time. Files added to a folder later go
    // unnoticed until the cache is cleared or another directory is requested.
    if (cache_valid && cached_fonts_dir == fonts_dir) {
        reset_font_call_state();
        return true;
    }
    // The library is created once and survives clearing the cache. After a failure the handle is
    // null again, so the next call retries.
    if (!insert_ft_library && FT_Init_FreeType(&insert_ft_library) != 0) {
        insert_ft_library = nullptr;
        return false;
    }
    // Marked invalid before scanning because listing a directory can throw; the next call then
    // starts afresh instead of using a half-filled grid.
    cache_valid = false;
    destroy_all_slots();
    grid_fonts_dir.clear();
    if (!fonts_dir.empty()) scan_font_directory(fonts_dir, insert_ft_library);
    if (!font_grid_empty()) grid_fonts_dir = fonts_dir;
    if (font_grid_empty()) {
        for (const fs::path& dir : fallback_font_directories()) {
            // Skips a folder that is missing or cannot be examined without throwing, which the
            // checks inside the scan might do.
            if (!is_directory_quiet(dir)) continue;
            scan_font_directory(dir.string(), insert_ft_library);
            if (!font_grid_empty()) {
                grid_fonts_dir = dir.string();
                break;
            }
        }
    }
    // Last, the fonts the system and the user have installed, all of their folders together.
    if (font_grid_empty()) {
        for (const std::string& dir : system_font_directories()) scan_font_tree(dir, insert_ft_library);
    }
    if (font_grid_empty()) return false;
    // Copied only after loading has finished and in slot order, so entry k of a coverage cell
    // describes slot k of the same grid cell.
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 2; ++i)
            for (const FontSlot& slot : font_slot_grid[b][i]) coverage_grid[b][i].push_back(slot.coverage);
    cached_fonts_dir = fonts_dir;
    cache_valid = true;
    return true;
}

}  // namespace Corvane
