#include "python/bindings/joined_pages_str.h"

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "document/kept_workers.h"
#include "python/bindings/released_gil.h"
#include "python/page_worker_pool.h"

namespace py = pybind11;
using namespace CorExtract;

namespace {

// Below this many bytes the calling thread writes the str alone and with the GIL held: a few tens
// of microseconds. Above it the str is written without the GIL, with a kept thread for each
// kBytesPerHelper more: one thread left the characters of a long text (a manual's, half a
// megabyte and more, widened to two-byte characters by one curly quote) to be written after
// every worker had finished its pages, and callers reading on other Python threads waited for it.
constexpr size_t kAloneBytes = size_t{1} << 16;
constexpr size_t kBytesPerHelper = size_t{1} << 17;

// A page's text of this size or more is let go as soon as it is written, while the str fills;
// smaller ones go with the pages, on the calling thread. Let go by the writers, each by a thread
// other than the one that made it, they queued on the allocator's locks of the threads that did.
constexpr size_t kLetGoAtOnceBytes = size_t{1} << 17;

// A piece of plain ASCII longer than this is written in parts of this size, on several threads: a
// picture's data URI runs to megabytes, which one thread would write while the others wait.
constexpr size_t kPartBytes = size_t{1} << 20;

// Writes `text` at code point `at` of a str of the given kind; `ascii` when every byte of it is
// below 0x80, the bytes are then the characters.
void write_at(int kind, void* data, size_t at, std::string_view text, bool ascii = false) {
    if (ascii && kind == PyUnicode_1BYTE_KIND) {
        std::memcpy(static_cast<uint8_t*>(data) + at, text.data(), text.size());
        return;
    }
    switch (kind) {
        case PyUnicode_1BYTE_KIND:
            decode_utf8(text, static_cast<uint8_t*>(data) + at);
            break;
        case PyUnicode_2BYTE_KIND:
            decode_utf8(text, static_cast<uint16_t*>(data) + at);
            break;
        default:
            decode_utf8(text, static_cast<uint32_t*>(data) + at);
            break;
    }
}

// A str of this many bytes or more asks for memory in huge pages before it is written. The C
// library maps an allocation this large afresh each time (32 MiB is the most its adaptive mapping
// threshold grows to), so every page of it is new; below it the memory is mostly its heap's, used
// before and already there.
constexpr size_t kHugePagesBytes = size_t{32} << 20;

// Asks the system to back [data, data + size) with huge pages where it can. The threads writing a
// str of tens of megabytes (a long document's JSON with its pictures) otherwise took a fault for
// each 4 KiB page and queued on the kernel's locks for them, and the str's release unmapped every
// page again: a tenth of the call on eight cores. Only a hint: where it is refused nothing changes.
void ask_for_huge_pages(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size < kHugePagesBytes) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace

py::str joined_pages_str(JoinedPages&& pages) {
    const size_t count = pages.pages.size();
    const Utf8Measure open = measure_utf8(pages.open), separator = measure_utf8(pages.separator),
                      close = measure_utf8(pages.close);
    bool measured = pages.measures.size() == count && open.valid && separator.valid && close.valid;
    size_t total = open.code_points + close.code_points;
    for (size_t i = 1; i < count; ++i) total += pages.starts_page(i) ? separator.code_points : 0;
    size_t bytes = 0;
    uint32_t max_code_point = std::max({open.max_code_point, separator.max_code_point, close.max_code_point});
    for (size_t i = 0; measured && i < count; ++i) {
        const Utf8Measure& m = pages.measures[i];
        measured = m.valid;
        total += m.code_points;
        bytes += pages.pages[i].size();
        max_code_point = std::max(max_code_point, m.max_code_point);
    }
    if (!measured) return py::str(pages.str());  // decodes the whole text and raises what it meets

    // Where each piece starts, in code points: after the opening text and the pieces and
    // separators before it.
    std::vector<size_t> starts(count);
    size_t at = open.code_points;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && pages.starts_page(i)) at += separator.code_points;
        starts[i] = at;
        at += pages.measures[i].code_points;
    }
    PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(total), static_cast<Py_UCS4>(max_code_point));
    if (!made) throw py::error_already_set();
    py::str out = py::reinterpret_steal<py::str>(made);
    const int kind = PyUnicode_KIND(made);
    void* data = PyUnicode_DATA(made);
    ask_for_huge_pages(data, total * static_cast<size_t>(kind));

    write_at(kind, data, 0, pages.open);
    write_at(kind, data, total - close.code_points, pages.close);
    // The pieces in parts: a part of a piece starts at the same character offset as byte offset,
    // which only plain ASCII guarantees. The thread that writes a large piece's last part lets
    // the piece go.
    struct Part {
        size_t piece, from, size;
        bool ascii;
    };
    std::vector<Part> parts;
    parts.reserve(count);
    std::unique_ptr<std::atomic<size_t>[]> parts_left(new std::atomic<size_t>[count]);
    for (size_t i = 0; i < count; ++i) {
        const size_t size = pages.pages[i].size();
        const bool ascii = pages.measures[i].code_points == size;
        const size_t n = ascii && size > kPartBytes ? (size + kPartBytes - 1) / kPartBytes : 1;
        for (size_t k = 0; k < n; ++k)
            parts.push_back({i, k * kPartBytes, n == 1 ? size : std::min(kPartBytes, size - k * kPartBytes), ascii});
        parts_left[i].store(n, std::memory_order_relaxed);
    }
    std::atomic<size_t> next{0};
    auto write_pages = [&] {
        for (size_t j = next.fetch_add(1); j < parts.size(); j = next.fetch_add(1)) {
            const Part& part = parts[j];
            const size_t i = part.piece;
            std::string& text = pages.pages[i];
            if (part.from == 0 && i > 0 && pages.starts_page(i))
                write_at(kind, data, starts[i] - separator.code_points, pages.separator);
            write_at(kind, data, starts[i] + part.from, std::string_view(text).substr(part.from, part.size), part.ascii);
            if (parts_left[i].fetch_sub(1, std::memory_order_acq_rel) == 1 && text.size() >= kLetGoAtOnceBytes)
                std::string().swap(text);
        }
    };
    if (bytes < kAloneBytes) {
        write_pages();
        return out;
    }
    // No other thread knows the str yet: writing its characters needs no GIL.
    const size_t threads = std::min({parts.size(), size_t{std::max(1u, usable_cores())}, 1 + bytes / kBytesPerHelper});
    const int helpers = static_cast<int>(threads) - 1;
    without_gil([&] {
        if (helpers > 0) run_on_kept_workers(helpers, write_pages);
        else write_pages();
    });
    return out;
}
