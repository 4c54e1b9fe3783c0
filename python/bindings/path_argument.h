// A file path handed from Python to native code. The native side sees a C string, which ends at
// the first NUL: "out.pdf\0.txt" would quietly name out.pdf. Such a path is refused instead, as
// Python's own file functions do.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

inline const std::string& path_argument(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw pybind11::value_error("path contains a NUL byte");
    return path;
}
