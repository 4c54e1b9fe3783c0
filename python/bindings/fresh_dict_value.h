// Setting a value of a dict that its maker alone holds, in place. Page results make dicts by
// the million and set most of their values right after copying them from a dict of the same
// keys; the general item assignment looks the key up and notifies watchers each time, which
// costs more than the copy itself. Needs the GIL.
#pragma once

#include <Python.h>

// Makes value (a new reference, taken over) the value of the i-th key of d (in insertion order)
// when d is a dict no one else holds, laid out as a copy of a dict of str keys, whose i-th key is
// `key`; returns false, leaving value to the caller and d unchanged, otherwise.
bool set_fresh_dict_value(PyObject* d, Py_ssize_t i, PyObject* key, PyObject* value);
