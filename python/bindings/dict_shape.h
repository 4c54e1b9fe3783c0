// Dicts that all hold the same keys in the same order, as the page results make by the thousand:
// the keys are interned once with their hashes, and each dict is born at its final size, so
// filling it never grows its table. Needs the GIL.
#pragma once

#include <Python.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

#include <pybind11/pybind11.h>

class DictShape {
public:
    // The keys in the order a dict of this shape shows them.
    DictShape(std::initializer_list<const char*> keys) {
        for (const char* k : keys) {
            PyObject* key = PyUnicode_InternFromString(k);
            if (!key) throw pybind11::error_already_set();
            keys_.push_back(pybind11::reinterpret_steal<pybind11::object>(key));
        }
    }

    // A new empty dict with room for every key.
    pybind11::dict make() const {
        PyObject* d = _PyDict_NewPresized(static_cast<Py_ssize_t>(keys_.size()));
        if (!d) throw pybind11::error_already_set();
        return pybind11::reinterpret_steal<pybind11::dict>(d);
    }

    // Sets key i of d (a dict this shape made) to value, taking over the reference value holds;
    // a null value means making it failed and the Python error is raised. A dict shows its keys
    // in the order they were first set, so callers set them in the shape's order.
    void set(const pybind11::dict& d, size_t i, PyObject* value) const {
        if (!value) throw pybind11::error_already_set();
        const int rc = PyDict_SetItem(d.ptr(), keys_[i].ptr(), value);
        Py_DECREF(value);
        if (rc != 0) throw pybind11::error_already_set();
    }

private:
    std::vector<pybind11::object> keys_;
};
