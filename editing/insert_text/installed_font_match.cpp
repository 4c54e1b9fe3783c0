#include "editing/insert_text/installed_font_match.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <fontconfig/fontconfig.h>

#include "editing/insert_text/font_family.h"

namespace Corvane {

namespace {

struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct SetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using SetPtr = std::unique_ptr<FcFontSet, SetDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// fontconfig objects are not to be shared between threads unguarded: every use of this state
// holds the mutex.
std::mutex match_mutex;

struct SystemFonts {
    std::optional<std::vector<std::string>> dirs;  // nullopt: the system's own configuration
    ConfigPtr config;                               // substitutions (aliases) and matching rules
    SetPtr fonts;
};
struct AppFonts {
    std::string dir;
    SetPtr fonts;
};
std::optional<SystemFonts> system_fonts;
std::optional<AppFonts> app_fonts;

std::string string_of(FcPattern* p, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(p, object, 0, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

bool loadable(FcPattern* p) {
    int index = 0;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch && index != 0) return false;
    const std::string file = string_of(p, FC_FILE);
    if (file.size() < 4) return false;
    std::string ext = file.substr(file.size() - 4);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == ".ttf" || ext == ".otf";
}

// Copies of the loadable fonts of `config`'s sets.
SetPtr loadable_fonts(FcConfig* config) {
    SetPtr out(FcFontSetCreate());
    for (FcSetName which : {FcSetSystem, FcSetApplication}) {
        FcFontSet* set = FcConfigGetFonts(config, which);
        if (!set) continue;
        for (int i = 0; i < set->nfont; ++i)
            if (loadable(set->fonts[i])) FcFontSetAdd(out.get(), FcPatternDuplicate(set->fonts[i]));
    }
    return out;
}

// The loadable fonts of `dir` (its sub-folders too when `recursive`), read from the files
// themselves: no cache is read or written for a folder that is not the system's.
void add_folder_fonts(FcFontSet* set, const std::string& dir, bool recursive) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    auto take = [&](const fs::directory_entry& entry) {
        std::error_code fe;
        if (entry.is_regular_file(fe) && !fe) files.push_back(entry.path().string());
    };
    if (recursive) {
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) take(*it);
    } else {
        fs::directory_iterator it(dir, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) take(*it);
    }
    // In path order, so that a tie between two files does not depend on how the folder lists them.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        int faces = 0;
        FcPattern* font = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &faces);
        if (!font) continue;
        if (loadable(font)) FcFontSetAdd(set, font);
        else FcPatternDestroy(font);
    }
}

void prepare_system(const std::vector<std::string>* dirs) {
    const std::optional<std::vector<std::string>> wanted = dirs ? std::optional(*dirs) : std::nullopt;
    if (system_fonts && system_fonts->dirs == wanted) return;
    system_fonts.reset();
    SystemFonts s;
    s.dirs = wanted;
    // The system's rules (aliases, preferred families) either way; its fonts only without `dirs`.
    s.config.reset(dirs ? FcInitLoadConfig() : FcInitLoadConfigAndFonts());
    if (!s.config) s.config.reset(FcConfigCreate());
    if (dirs) {
        s.fonts.reset(FcFontSetCreate());
        for (const std::string& dir : *dirs) add_folder_fonts(s.fonts.get(), dir, true);
    } else {
        s.fonts = loadable_fonts(s.config.get());
    }
    system_fonts = std::move(s);
}

void prepare_app(const std::string& dir) {
    if (app_fonts && app_fonts->dir == dir) return;
    app_fonts.reset();
    AppFonts a;
    a.dir = dir;
    a.fonts.reset(FcFontSetCreate());
    if (!dir.empty()) add_folder_fonts(a.fonts.get(), dir, false);
    app_fonts = std::move(a);
}

// Lower-case ASCII letters and digits only: "DejaVu Sans" and "dejavusans" name one family.
std::string family_key(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') key.push_back(char(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
    }
    return key;
}

bool is_of_family(FcPattern* font, const std::string& key) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (name && family_key(reinterpret_cast<const char*>(name)) == key) return true;
    return false;
}

}  // namespace

InstalledFontMatch match_installed_font(const std::string& app_dir, const std::vector<std::string>* system_dirs,
                                        const std::string& family, bool bold, bool italic) {
    std::lock_guard<std::mutex> lock(match_mutex);
    prepare_system(system_dirs);
    prepare_app(app_dir);
    FcConfig* config = system_fonts->config.get();

    // The family as written and, for a font name as a PDF gives it ("ABCDEF+Arial-BoldMT"), the
    // family it names; either found counts as the family asked for.
    std::vector<std::string> keys;
    PatternPtr request(FcPatternCreate());
    for (const std::string& name : {family, normalize_font_family(family)}) {
        const std::string key = family_key(name);
        if (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        FcPatternAddString(request.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    }
    FcPatternAddInteger(request.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(request.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddInteger(request.get(), FC_WIDTH, FC_WIDTH_NORMAL);
    FcConfigSubstitute(config, request.get(), FcMatchPattern);
    FcDefaultSubstitute(request.get());

    auto of_family = [&keys](FcPattern* font) {
        for (const std::string& key : keys)
            if (is_of_family(font, key)) return true;
        return keys.empty();
    };
    FcFontSet* app = app_fonts->fonts.get();
    FcResult result = FcResultNoMatch;
    PatternPtr found;
    if (app->nfont > 0) {
        found.reset(FcFontSetMatch(config, &app, 1, request.get(), &result));
        if (found && !of_family(found.get())) found.reset();
    }
    if (!found) {
        FcFontSet* both[2] = {app, system_fonts->fonts.get()};
        found.reset(FcFontSetMatch(config, both, 2, request.get(), &result));
    }
    InstalledFontMatch match;
    if (!found) return match;
    match.path = string_of(found.get(), FC_FILE);
    match.family = string_of(found.get(), FC_FAMILY);
    match.style = string_of(found.get(), FC_STYLE);
    match.family_found = of_family(found.get());
    return match;
}

void reset_installed_font_match() {
    std::lock_guard<std::mutex> lock(match_mutex);
    app_fonts.reset();
    system_fonts.reset();
}

}  // namespace Corvane
