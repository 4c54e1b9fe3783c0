// Which installed font file answers a family and style request, matched the way the system's
// fontconfig matches: on the family names, weight, width and slant the font files declare, with
// the system's aliases (a family name to its installed metric-compatible kin, "sans-serif" to the
// preferred sans). The fonts of an application folder come first.
#pragma once

#include <string>
#include <vector>

namespace Corvane {

struct InstalledFontMatch {
    std::string path;           // the font file; empty when there is no font at all
    std::string family;         // its first family name
    std::string style;          // its style name ("Book", "Bold", ...)
    bool family_found = true;   // false when a family was asked for and the font is not of it
};

// Regular weight, normal width and upright unless bold or italic are asked for. The fonts of
// `app_dir` (may be empty) answer whenever one of them is of the requested family, or whenever
// no family is asked for; otherwise the best of the app_dir and the system fonts does, app_dir's
// winning a tie. `system_dirs` null: the system's fonts; otherwise the fonts of those folders
// instead (for tests). The system's configuration (aliases, preferred families) applies to both. Only .ttf and .otf
// files (face 0) are candidates, the ones text insertion can load. Safe to call from any thread.
InstalledFontMatch match_installed_font(const std::string& app_dir, const std::vector<std::string>* system_dirs,
                                        const std::string& family, bool bold, bool italic);

// Drops the cached fontconfig state (the next match rebuilds it).
void reset_installed_font_match();

}  // namespace Corvane
