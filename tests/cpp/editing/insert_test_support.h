// Small PDFs and helpers shared by the insertion tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "document/cor_pdf_document.h"
#include "tests/cpp/document/pdf_fixture.h"

namespace insert_test {

using corvane_test::bytes_of;
using corvane_test::classic_pdf;
using corvane_test::stream_body;

inline std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The part of `file` after the original `input`.
inline std::string update_of(const std::vector<uint8_t>& file, const std::string& input) {
    std::string s = text_of(file);
    return s.size() > input.size() ? s.substr(input.size()) : std::string();
}

// Text of object `n` in an update section ("n 0 obj" up to and including "endobj").
inline std::string object_in(const std::string& update_text, int n) {
    const std::string update = "\n" + update_text;
    std::string head = "\n" + std::to_string(n) + " 0 obj";
    size_t at = update.find(head);
    if (at == std::string::npos) return {};
    size_t end = update.find("endobj", at);
    return update.substr(at + 1, end == std::string::npos ? std::string::npos : end + 6 - at - 1);
}

// A temporary directory of this process: test binaries of several builds may run at once.
inline std::string temp_dir() {
    std::string dir = ::testing::TempDir() + "corvane_insert_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(dir);
    return dir;
}

// Writes `data` to a temporary file and returns its path.
inline std::string write_temp(const std::vector<uint8_t>& data, const std::string& name) {
    std::string path = temp_dir() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    return path;
}

// Output of a shell command (stdout and stderr) and its exit status.
inline int run_command(const std::string& cmd, std::string& output) {
    output.clear();
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    int rc = pclose(p);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline bool have_tool(const std::string& tool) {
    std::string out;
    return run_command("command -v " + tool, out) == 0;
}

}  // namespace insert_test
