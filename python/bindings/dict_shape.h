// Dicts that all hold the same keys in the same order, as the page results make by the thousand.
// Each is copied from a dict of the shape's keys made once: a copy is born with its keys in
// order, their hashes known and its final table size, so setting its values only replaces them.
// The template is built by insertion, as a dict whose keys are all str keeps the compact table of
// str keys, which a presized dict would not. Needs the GIL.
#pragma once

#include <Python.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

#include <pybind11/pybind11.h>

#include "python/bindings/fresh_dict_value.h"

class DictShape {
public:
    // The keys in the order a dict of this shape shows them.
    DictShape(std::initializer_list<const char*> keys) {
        template_ = pybind11::reinterpret_steal<pybind11::dict>(PyDict_New());
        if (!template_) throw pybind11::error_already_set();
        for (const char* k : keys) {
            PyObject* key = PyUnicode_InternFromString(k);
            if (!key) throw pybind11::error_already_set();
            keys_.push_back(pybind11::reinterpret_steal<pybind11::object>(key));
            if (PyDict_SetItem(template_.ptr(), key, Py_None) != 0) throw pybind11::error_already_set();
        }
    }

    // A new dict of this shape, every value None until set.
    pybind11::dict make() const { return copy(template_.ptr()); }

    // A new dict with the keys and values of like, a dict of this shape.
    static pybind11::dict copy(PyObject* like) {
        PyObject* d = PyDict_Copy(like);
        if (!d) throw pybind11::error_already_set();
        return pybind11::reinterpret_steal<pybind11::dict>(d);
    }

    // Sets key i of d (a dict of this shape) to value, taking over the reference value holds; a
    // null value means making it failed and the Python error is raised.
    void set(const pybind11::dict& d, size_t i, PyObject* value) const {
        if (!value) throw pybind11::error_already_set();
        if (set_fresh_dict_value(d.ptr(), static_cast<Py_ssize_t>(i), keys_[i].ptr(), value)) return;
        const int rc = PyDict_SetItem(d.ptr(), keys_[i].ptr(), value);
        Py_DECREF(value);
        if (rc != 0) throw pybind11::error_already_set();
    }

private:
    std::vector<pybind11::object> keys_;
    pybind11::dict template_;
};
