// Dicts that all hold the same keys in the same order, as the page results make by the thousand.
// Each is copied from a dict of the shape's keys made once: a copy is born with its keys in
// order, their hashes known and its final table size, so setting its values only replaces them,
// in place (fresh_dict_value.h). The template is built by insertion, as a dict whose keys are all
// str keeps the compact table of str keys, which a presized dict would not. Needs the GIL.
#pragma once

#include <Python.h>

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "python/bindings/fresh_dict_value.h"

class DictShape {
public:
    // A new dict of the shape whose values are being set.
    class Filling {
    public:
        // Sets key i to value, taking over the reference value holds; a null value means making
        // it failed and the Python error is raised.
        void set(size_t i, PyObject* value) {
            if (!value) throw pybind11::error_already_set();
            if (entries_ && entries_[i].key == shape_.keys_[i].ptr()) {
                set_fresh_dict_value(dict_.ptr(), entries_[i], value);
                return;
            }
            const int rc = PyDict_SetItem(dict_.ptr(), shape_.keys_[i].ptr(), value);
            Py_DECREF(value);
            if (rc != 0) throw pybind11::error_already_set();
        }

        // The dict, its values set.
        pybind11::dict done() && { return std::move(dict_); }

    private:
        friend class DictShape;
        Filling(const DictShape& shape, PyObject* d)
            : shape_(shape), dict_(pybind11::reinterpret_steal<pybind11::dict>(d)),
              entries_(fresh_dict_entries(d, static_cast<Py_ssize_t>(shape.keys_.size()))) {}

        const DictShape& shape_;
        pybind11::dict dict_;
        FreshDictEntry* entries_;  // null: set by item assignment
    };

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
    Filling make() const { return copy(template_.ptr()); }

    // A new dict with the keys and values of like, a dict of this shape.
    Filling copy(PyObject* like) const {
        PyObject* d = PyDict_Copy(like);
        if (!d) throw pybind11::error_already_set();
        return Filling(*this, d);
    }

private:
    std::vector<pybind11::object> keys_;
    pybind11::dict template_;
};
