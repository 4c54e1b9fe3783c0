// The bytes of any object that offers the buffer protocol (bytes, bytearray, memoryview, mmap,
// array.array), copied once into storage the native side owns: the caller may change or drop its
// object as soon as the call returns.
#pragma once

#include <cstdint>
#include <vector>

#include <pybind11/pybind11.h>

namespace corvane_py {

inline std::vector<uint8_t> buffer_bytes(const pybind11::buffer& data) {
    Py_buffer view;
    // PyBUF_SIMPLE asks for one contiguous run of bytes; a strided view raises BufferError.
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw pybind11::error_already_set();
    const auto* first = static_cast<const uint8_t*>(view.buf);
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(first, first + view.len);
    } catch (...) {
        PyBuffer_Release(&view);
        throw;
    }
    PyBuffer_Release(&view);
    return bytes;
}

}  // namespace corvane_py
