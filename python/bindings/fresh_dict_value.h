// Setting the values of a dict that its maker alone holds, in place. Page results make dicts by
// the million and set most of their values right after copying them from a dict of the same
// keys; item assignment looks the key up and notifies watchers each time, which costs more than
// the copy itself. Needs the GIL.
#pragma once

#include <Python.h>

// An entry of the table of a dict of str keys: its key and value, in insertion order.
struct FreshDictEntry {
    PyObject* key;
    PyObject* value;
};

// The n entries of d when d is a dict no one else holds, laid out as a copy of a dict of n str
// keys is; null otherwise (then item assignment is the way to set its values).
FreshDictEntry* fresh_dict_entries(PyObject* d, Py_ssize_t n);

// Makes value (a new reference, taken over) the value of entry e of d, an entry that
// fresh_dict_entries gave; d is tracked by the cycle collector from then on when item
// assignment would track it.
inline void set_fresh_dict_value(PyObject* d, FreshDictEntry& e, PyObject* value) {
    // The collector's rule for dicts: tracked once a value may take part in a cycle, which an
    // object it does not track, and a tuple it no longer tracks, cannot.
    if (PyType_IS_GC(Py_TYPE(value)) && (!PyTuple_CheckExact(value) || PyObject_GC_IsTracked(value)) &&
        !PyObject_GC_IsTracked(d)) {
        PyObject_GC_Track(d);
    }
    PyObject* old = e.value;
    e.value = value;
    Py_DECREF(old);
}
