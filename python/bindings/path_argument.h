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

namespace corvane_py {

inline bool is_path_like(PyObject* o) {
    return PyUnicode_Check(o) || PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__fspath__");
}

// An argument that names a file: a str or any os.PathLike (pathlib.Path, a PathLike giving bytes).
// Plain bytes are not taken as a path: where a call also accepts data, bytes are the file itself.
class PathLike : public pybind11::object {
public:
    PYBIND11_OBJECT_DEFAULT(PathLike, object, is_path_like)

    // The path as the system's bytes (os.fsencode of os.fspath), NUL bytes refused.
    std::string native() const {
        pybind11::object fs = pybind11::reinterpret_steal<pybind11::object>(PyOS_FSPath(ptr()));
        if (!fs) throw pybind11::error_already_set();
        if (PyUnicode_Check(fs.ptr())) {
            fs = pybind11::reinterpret_steal<pybind11::object>(PyUnicode_EncodeFSDefault(fs.ptr()));
            if (!fs) throw pybind11::error_already_set();
        }
        std::string path(PyBytes_AS_STRING(fs.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(fs.ptr())));
        return path_argument(path);
    }
};

}  // namespace corvane_py

namespace pybind11::detail {
template <>
struct handle_type_name<corvane_py::PathLike> {
    static constexpr auto name = const_name("str | os.PathLike[str] | os.PathLike[bytes]");
};
}  // namespace pybind11::detail
