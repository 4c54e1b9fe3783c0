#include "pdfium/pdfium_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdfium/fpdf_api.h"

namespace corvane {
namespace {

std::once_flag editor_once;
std::once_flag drawings_once;
std::once_flag preview_once;
std::atomic<bool> pdfium_drawings_ready{false};
std::atomic<bool> pdfium_preview_ready{false};

void destroy_pdfium_at_exit() { FPDF_DestroyLibrary(); }

// The directory of the binary this code is linked into: the extension module, or a test program.
std::string own_binary_dir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&own_binary_dir), &info) == 0 || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Deep binding makes the library's own references (its FreeType above all) resolve inside it
// before the global scope. The sanitizer runtimes refuse a deep-bound library, so their builds
// load it without; they never mix our FreeType calls with PDFium's in a way the tests observe.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

void* open_library(std::string& tried) {
    // The module's private folder, then the plain name, which the dynamic loader looks up along
    // the calling binary's run path (how the C++ test programs find it). Never a loose
    // libpdfium.so beside the module: in site-packages that may be another package's.
    std::vector<std::string> candidates;
    const std::string dir = module_private_dir();
    if (!dir.empty()) candidates.push_back(dir + "/libpdfium.so");
    candidates.push_back("libpdfium.so");
    for (const std::string& candidate : candidates) {
        if (void* handle = dlopen(candidate.c_str(), kOpenFlags)) return handle;
        const char* error = dlerror();
        tried += "\n  " + (error ? std::string(error) : candidate);
    }
    return nullptr;
}

PdfiumApi load_api() {
    std::string tried;
    void* handle = open_library(tried);
    if (!handle) throw std::runtime_error("libpdfium.so could not be loaded:" + tried);
    PdfiumApi api;
    // The handle is never closed: PDFium keeps process-wide state until exit.
#define CORVANE_FPDF_RESOLVE(ret, name, params, args)                                          \
    api.name = reinterpret_cast<ret(*) params>(dlsym(handle, #name));                          \
    if (!api.name) throw std::runtime_error("libpdfium.so lacks the entry point " #name);
    CORVANE_FPDF_FUNCTIONS(CORVANE_FPDF_RESOLVE)
#undef CORVANE_FPDF_RESOLVE
    return api;
}

}  // namespace

std::string module_private_dir() {
    const std::string dir = own_binary_dir();
    return dir.empty() ? dir : dir + "/" + kModulePrivateDir;
}

const PdfiumApi& pdfium_api() {
    // A failed load throws out of the initialiser, so the next call tries again.
    static const PdfiumApi api = load_api();
    return api;
}

void init_pdfium_for_editor() {
    std::call_once(editor_once, [] { FPDF_InitLibrary(); });
}

bool init_pdfium_for_drawings() {
    std::call_once(drawings_once, [] {
        FPDF_InitLibrary();
        pdfium_drawings_ready = true;
    });
    return pdfium_drawings_ready;
}

bool init_pdfium_for_preview() {
    std::call_once(preview_once, [] {
        FPDF_InitLibrary();
        std::atexit(destroy_pdfium_at_exit);
        pdfium_preview_ready = true;
    });
    return pdfium_preview_ready;
}

}  // namespace corvane
