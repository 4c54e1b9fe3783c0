#include "python/bindings/fresh_dict_value.h"

// The table layout of a dict is the interpreter's own; the module is built against the headers
// of the interpreter version it loads in.
#define Py_BUILD_CORE 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <internal/pycore_dict.h>
#include <internal/pycore_gc.h>
#pragma GCC diagnostic pop

bool set_fresh_dict_value(PyObject* d, Py_ssize_t i, PyObject* key, PyObject* value) {
#ifdef Py_GIL_DISABLED
    // Another thread may read any dict it can reach; item assignment takes the dict's lock.
    return false;
#else
    // Only a dict that no code has seen yet can change without a new version: nothing can have
    // cached a lookup in it or be watching it.
    if (!PyDict_CheckExact(d) || Py_REFCNT(d) != 1) return false;
    PyDictObject* mp = reinterpret_cast<PyDictObject*>(d);
    PyDictKeysObject* keys = mp->ma_keys;
    if (mp->ma_values || keys->dk_refcnt != 1 || keys->dk_kind != DICT_KEYS_UNICODE || i < 0 ||
        i >= keys->dk_nentries) {
        return false;
    }
    PyDictUnicodeEntry& entry = DK_UNICODE_ENTRIES(keys)[i];
    if (entry.me_key != key || !entry.me_value) return false;
    // The collector's rule for dicts: tracked once a value may hold a cycle.
    if (!_PyObject_GC_IS_TRACKED(d) && _PyObject_GC_MAY_BE_TRACKED(value)) PyObject_GC_Track(d);
    PyObject* old = entry.me_value;
    entry.me_value = value;
    Py_DECREF(old);
    return true;
#endif
}
