// A copy of a dict of str keys made from its table, with some of its values replaced as it is
// made. Page results make dicts by the million, each a copy of a dict of the same keys with most
// or all of its values new: copying the table whole, with the new values written straight into
// it, spares the item assignments (a lookup and a watcher notice each) and the references taken
// and dropped on values about to be replaced. Needs the GIL.
#pragma once

#include <Python.h>

// A new dict with the keys of like, a dict of n str keys, in their order, and their values: for
// key i values[i] where that is not null (a new reference, taken over and set to null), like's
// otherwise. Null with no Python error set when like is not a dict of n str keys and values in a
// table of its own, or when the interpreter's tables cannot be copied this way; then values is
// as it was. Null with the error set when making the dict failed, values as they were.
// keys_immortal: the caller knows like's keys to be immortal objects, so the copy need not count
// its references to them.
PyObject* copy_dict_table(PyObject* like, Py_ssize_t n, PyObject** values, bool keys_immortal);
