/*
 * Chooses a font file for each distinct family, bold and italic request and keeps the choice in a
 * cache that outlives the call. The preparing pass does the matching and loading and gathers notes
 * about substituted families; the lookup afterwards only reads that cache, so it finds nothing for
 * a request that was not prepared first. Both build their key the same way.
 */
#include "editing/insert_text/requested_font.h"

#include <filesystem>
#include <set>

#include "document/utf8_text.h"
#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/installed_font_match.h"

namespace Corvane {

namespace {

namespace fs = std::filesystem;

std::string canonical_text(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// The cached slot of the font file at `path` (the same file under another name included), else a
// new extra slot for it; null when the file cannot be loaded.
FontSlot* slot_of_file(const std::string& path) {
    // Resolved once here, while each slot's path is resolved only if its plain spelling differs.
    const std::string wanted = canonical_text(path);
    for (auto& row : font_slot_grid)
        for (auto& cell : row)
            for (FontSlot& slot : cell)
                if (slot.path == path || canonical_text(slot.path) == wanted) return &slot;
    for (FontSlot& slot : extra_font_slots)
        if (slot.path == path) return &slot;
    FontSlot slot;
    // The slot stays local until loading succeeds, so a failed file leaves no entry behind.
    if (!load_font_slot(path, insert_ft_library, false, slot)) return nullptr;
    extra_font_slots.push_back(std::move(slot));
    return &extra_font_slots.back();
}

FontRequestKey key_of(const CorInsertTextTask& task) { return {task.font_family, task.bold, task.italic}; }

}  // namespace

std::vector<std::string> prepare_requested_fonts(const InsertTextTaskMap& tasks) {
    std::vector<std::string> notes;
    std::set<std::string> noted;
    for (const auto& entry : tasks) {
        for (const CorInsertTextTask& task : entry.second) {
            const FontRequestKey key = key_of(task);
            auto it = requested_font_slots.find(key);
            // A request is matched once. The entry is stored even when its slot is null, so a font
            // that failed to load is not tried again by later tasks.
            if (it == requested_font_slots.end()) {
                const InstalledFontMatch match = match_installed_font(
                    grid_fonts_dir, system_font_directories_override(), task.font_family, task.bold, task.italic);
                RequestedFont chosen;
                if (!match.path.empty()) chosen.slot = slot_of_file(match.path);
                if (chosen.slot && !match.family_found) {
                    // Folder and file names need not be UTF-8; the note must be.
                    chosen.substitution_note = CorExtract::utf8_with_escapes(
                        "font family '" + task.font_family + "' is not installed" +
                        (grid_fonts_dir.empty() ? "" : " nor in '" + grid_fonts_dir + "'") + "; the text is set in " +
                        match.family + " " + match.style + " (" + match.path + ")");
                }
                it = requested_font_slots.emplace(key, std::move(chosen)).first;
            }
            const std::string& note = it->second.substitution_note;
            // The note comes from the cache entry, so a later call reports the substitution again,
            // while the set keeps it to once per call. Regular and bold of one missing family give
            // two notes if they matched different files.
            if (!note.empty() && noted.insert(note).second) notes.push_back(note);
        }
    }
    return notes;
}

FontSlot* requested_font(const CorInsertTextTask& task) {
    auto it = requested_font_slots.find(key_of(task));
    return it == requested_font_slots.end() ? nullptr : it->second.slot;
}

}  // namespace Corvane
