// Helpers shared by the incremental-update tests: fixtures whose cross-reference section and
// length are fixed, access to the update part of an output, and running the external checkers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace corvane_test {

inline std::string as_text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Objects as classic_pdf writes them, padded with a comment so that the table starts at
// `xref_at`, and padded at the end (after "%%EOF") to `total` bytes; `tail` is the last byte.
inline std::string fixed_layout_pdf(const std::map<int, std::string>& objects, const std::string& trailer_dict,
                                    size_t xref_at, size_t total, char tail) {
    std::string out = "%PDF-1.7\n";
    std::map<int, size_t> offsets;
    for (const auto& [num, body] : objects) {
        offsets[num] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    if (out.size() + 2 > xref_at) return "";
    out += "%" + std::string(xref_at - out.size() - 2, 'x') + "\n";
    int size = objects.rbegin()->first + 1;
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets.count(n) ? offsets[n] : size_t{0});
        out += line;
    }
    out += "trailer\n" + trailer_dict + "\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    if (out.size() + 2 > total) return "";
    out += "%" + std::string(total - out.size() - 2, 'y') + tail;
    return out;
}

// Everything after the last "startxref" keyword's trailer: the text of the new trailer dictionary.
inline std::string last_trailer(const std::string& pdf) {
    size_t t = pdf.rfind("trailer");
    size_t e = pdf.find(">>", t);
    return t == std::string::npos || e == std::string::npos ? "" : pdf.substr(t, e + 2 - t);
}

// The cross-reference section of the update: from its last "xref" to "trailer".
inline std::string last_xref_section(const std::string& pdf) {
    size_t x = pdf.rfind("\nxref\n");
    size_t t = pdf.rfind("trailer");
    return x == std::string::npos || t == std::string::npos || t < x ? "" : pdf.substr(x + 1, t - x - 1);
}

inline bool tool_available(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a shell command and gathers its standard output and error.
inline CommandResult run_command(const std::string& cmd) {
    CommandResult r;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string shell_quoted(const std::string& path) {
    std::string q = "'";
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A fresh directory under the system temporary directory, removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "corvane_incr_XXXXXX").string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace corvane_test
