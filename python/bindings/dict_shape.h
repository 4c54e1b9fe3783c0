// Dicts that all hold the same keys in the same order, as the page results make by the thousand.
// Each is a copy of a dict of the shape's keys, made once, or of another dict of the shape, with
// its new values written in as it is made (dict_table_copy.h): a copy is born with its keys in
// order, their hashes known and its final table size. The template is built by insertion, as a
// dict whose keys are all str keeps the compact table of str keys, which a presized dict would
// not. Needs the GIL.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>

#include <pybind11/pybind11.h>

#include "python/bindings/dict_table_copy.h"

// The values of a dict of a shape of n keys being made, by key index; a value left null keeps
// the value of the dict copied. Holds a reference to each value until the dict takes them over.
template <size_t N>
class DictValues {
public:
    DictValues() = default;
    DictValues(const DictValues&) = delete;
    DictValues& operator=(const DictValues&) = delete;
    ~DictValues() {
        if (held_) {
            for (PyObject* v : values_) Py_XDECREF(v);
        }
    }

    // Sets value i to value, taking over the reference value holds; a null value means making
    // it failed and the Python error is raised.
    void set(size_t i, PyObject* value) {
        if (!value) throw pybind11::error_already_set();
        Py_XSETREF(values_[i], value);
        held_ = true;
    }

private:
    template <size_t>
    friend class DictShape;

    std::array<PyObject*, N> values_{};
    bool held_ = false;  // false: every value is null
};

template <size_t N>
class DictShape {
public:
    // The keys in the order a dict of this shape shows them.
    explicit DictShape(const std::array<const char*, N>& keys) {
        template_ = pybind11::reinterpret_steal<pybind11::dict>(PyDict_New());
        if (!template_) throw pybind11::error_already_set();
        for (size_t i = 0; i < N; ++i) {
            PyObject* key = PyUnicode_InternFromString(keys[i]);
            if (!key) throw pybind11::error_already_set();
            keys_[i] = pybind11::reinterpret_steal<pybind11::object>(key);
            if (PyDict_SetItem(template_.ptr(), key, Py_None) != 0) throw pybind11::error_already_set();
            keys_immortal_ = keys_immortal_ && _Py_IsImmortal(key);
        }
    }

    // A new dict of this shape with values, every one of which is set.
    pybind11::dict make(DictValues<N>& values) const { return copy(template_.ptr(), values); }

    // A new dict of this shape with the values of like, a dict this shape made that no caller
    // has seen, where values has none; takes over the references values holds.
    pybind11::dict copy(PyObject* like, DictValues<N>& values) const {
        PyObject** v = values.values_.data();
        if (PyObject* d = copy_dict_table(like, static_cast<Py_ssize_t>(N), v, keys_immortal_)) {
            values.held_ = false;  // all taken over
            return pybind11::reinterpret_steal<pybind11::dict>(d);
        }
        if (PyErr_Occurred()) throw pybind11::error_already_set();
        auto d = pybind11::reinterpret_steal<pybind11::dict>(PyDict_Copy(like));
        if (!d) throw pybind11::error_already_set();
        for (size_t i = 0; i < N; ++i) {
            if (v[i] && PyDict_SetItem(d.ptr(), keys_[i].ptr(), v[i]) != 0) throw pybind11::error_already_set();
        }
        return d;
    }

private:
    std::array<pybind11::object, N> keys_;
    bool keys_immortal_ = true;  // each key kept for good by the interpreter
    pybind11::dict template_;
};
