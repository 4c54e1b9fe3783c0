/*
 * Turns a PDF base font name into an ordered list of font file paths that may stand in for the
 * font. The name is normalized and lowercased, then searched for family and style words; the
 * family chooses a group of URW files and the style flags choose one file of that group. URW paths
 * come first, under the working directory, its parents and the module directory, and Windows font
 * paths follow. Nothing here checks that a path exists. The module directory is the only mutable
 * shared state, and a mutex guards it.
 */
#include "fonts/standard_font_files.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "fonts/font_name_rules.h"

namespace CorExtract {

namespace {

// Ends in a slash because file names are appended to it directly.
constexpr const char* kUrwDir = "resources/fonts/urw/";
// Relative to the process's working directory: the directory itself, then one to five levels above
// it.
constexpr const char* kParentPrefixes[] = {"", "../", "../../", "../../../", "../../../../", "../../../../../"};

std::mutex& module_dir_mutex() {
    static std::mutex m;
    return m;
}

// Until the module sets it, the directory of the binary that holds this code: for an installed
// extension module, the directory its resources were installed beside.
std::string binary_dir() {
    // Looks up the address of this very function, so the path found is that of the shared object
    // or executable containing it, which for an extension module is not the interpreter's.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&binary_dir), &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Hands out a mutable reference, so callers must hold module_dir_mutex() for as long as they use
// it. The binary's directory is looked up once, on the first call.
std::string& module_dir_storage() {
    static std::string dir = binary_dir();
    return dir;
}

bool has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

const char* pick(bool bold, bool italic, const char* regular, const char* italic_name, const char* bold_name,
                 const char* bold_italic_name) {
    if (bold && italic) return bold_italic_name;
    if (bold) return bold_name;
    if (italic) return italic_name;
    return regular;
}

}  // namespace

// Affects only candidate lists built afterwards. An empty string drops the module directory from
// them, leaving the relative paths.
void set_module_resource_dir(const std::string& dir) {
    std::lock_guard<std::mutex> lock(module_dir_mutex());
    module_dir_storage() = dir;
}

// Returns a copy, made under the lock, so the caller can go on using it while another thread sets
// a new directory.
std::string module_resource_dir() {
    std::lock_guard<std::mutex> lock(module_dir_mutex());
    return module_dir_storage();
}

void add_urw_font_candidates(std::vector<std::string>& out, const std::string& file_name) {
    for (const char* prefix : kParentPrefixes) out.push_back(std::string(prefix) + kUrwDir + file_name);
    std::string dir = module_resource_dir();
    if (!dir.empty()) {
        if (dir.back() != '/') dir += '/';
        out.push_back(dir + kUrwDir + file_name);
    }
}

void add_urw_style_candidates(bool bold, bool italic, std::vector<std::string>& out, const char* regular,
                              const char* italic_name, const char* bold_name, const char* bold_italic_name) {
    add_urw_font_candidates(out, pick(bold, italic, regular, italic_name, bold_name, bold_italic_name));
}

void add_font_candidate(std::vector<std::string>& out, const std::string& dir, const std::string& file_name) {
    out.push_back(dir + file_name);
}

// A null base_name counts as an empty string whatever the length; otherwise exactly length bytes
// are read, so no terminator is needed.
std::vector<std::string> standard_font_file_candidates(const char* base_name, size_t length) {
    std::string name = normalize_base_font_name(std::string(base_name ? base_name : "", base_name ? length : 0));
    // The words searched for below are all lowercase, and has() is case-sensitive.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    bool bold = false;
    for (const char* w : {"bold", "black", "heavy", "demi", "semibold", "-bd", "bdmt"}) bold = bold || has(name, w);
    bool italic = has(name, "italic") || has(name, "oblique");

    std::vector<std::string> out;
    // The first matching family wins. For example, "times-bolditalic" sets both flags and gives
    // NimbusRoman-BoldItalic.cff under each prefix; a name of no listed family gets no URW path.
    if (has(name, "symbol") || has(name, "standardsymbols")) {
        add_urw_font_candidates(out, "StandardSymbolsPS.cff");
    } else if (has(name, "zapfdingbats") || has(name, "dingbats")) {
        add_urw_font_candidates(out, "Dingbats.cff");
    } else if (has(name, "courier") || has(name, "nimbusmono")) {
        add_urw_style_candidates(bold, italic, out, "NimbusMonoPS-Regular.cff", "NimbusMonoPS-Italic.cff",
                                 "NimbusMonoPS-Bold.cff", "NimbusMonoPS-BoldItalic.cff");
    } else if (has(name, "times") || has(name, "nimbusroman")) {
        add_urw_style_candidates(bold, italic, out, "NimbusRoman-Regular.cff", "NimbusRoman-Italic.cff",
                                 "NimbusRoman-Bold.cff", "NimbusRoman-BoldItalic.cff");
    } else if (has(name, "helvetica") || has(name, "arial") || has(name, "nimbussans")) {
        add_urw_style_candidates(bold, italic, out, "NimbusSans-Regular.cff", "NimbusSans-Italic.cff",
                                 "NimbusSans-Bold.cff", "NimbusSans-BoldItalic.cff");
    }

    const char* windir = std::getenv("WINDIR");
    const std::string fonts_dir = windir ? std::string(windir) + "\\Fonts\\" : std::string("C:\\Windows\\Fonts\\");

    // The explicit style names set the flag they name, so they always agree with the flag test.
    auto style_names = [&](std::initializer_list<const char*> bold_italic, std::initializer_list<const char*> b,
                           std::initializer_list<const char*> i) {
        for (const char* w : bold_italic)
            if (has(name, w)) bold = italic = true;
        for (const char* w : b)
            if (has(name, w)) bold = true;
        for (const char* w : i)
            if (has(name, w)) italic = true;
    };
    if (has(name, "helvetica")) {
        style_names({"helvetica-boldoblique", "helvetica-bolditalic"}, {"helvetica-bold"},
                    {"helvetica-oblique", "helvetica-italic"});
        add_font_candidate(out, fonts_dir, pick(bold, italic, "arial.ttf", "ariali.ttf", "arialbd.ttf", "arialbi.ttf"));
    } else if (has(name, "times")) {
        style_names({"times-bolditalic"}, {"times-bold"}, {"times-italic", "times-oblique"});
        add_font_candidate(out, fonts_dir, pick(bold, italic, "times.ttf", "timesi.ttf", "timesbd.ttf", "timesbi.ttf"));
    } else if (has(name, "courier")) {
        style_names({"courier-boldoblique", "courier-bolditalic"}, {"courier-bold"},
                    {"courier-oblique", "courier-italic"});
        add_font_candidate(out, fonts_dir, pick(bold, italic, "cour.ttf", "couri.ttf", "courbd.ttf", "courbi.ttf"));
    } else if (has(name, "symbol")) {
        add_font_candidate(out, fonts_dir, "symbol.ttf");
    }
    // Added for every name, so the list is never empty; a path already chosen above, such as
    // arial.ttf for plain Helvetica, then appears twice.
    add_font_candidate(out, fonts_dir, "arial.ttf");
    add_font_candidate(out, fonts_dir, "times.ttf");
    return out;
}

}  // namespace CorExtract
