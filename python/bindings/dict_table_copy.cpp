#include "python/bindings/dict_table_copy.h"

#include <cstddef>
#include <cstring>

// The table layout of a dict and the collector's rules are the interpreter's own; the module is
// built against the headers of the interpreter version it loads in.
#define Py_BUILD_CORE 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <internal/pycore_dict.h>
#include <internal/pycore_gc.h>
#pragma GCC diagnostic pop

PyObject* copy_dict_table(PyObject* like, Py_ssize_t n, PyObject** values, bool keys_immortal) {
#if defined(Py_GIL_DISABLED) || defined(Py_REF_DEBUG)
    // Tables are shared between threads there, or counted as references: only the interpreter's
    // own copy knows how.
    (void)like, (void)n, (void)values, (void)keys_immortal;
    return nullptr;
#else
    if (!PyDict_CheckExact(like)) return nullptr;
    PyDictObject* from = reinterpret_cast<PyDictObject*>(like);
    PyDictKeysObject* keys = from->ma_keys;
    // A combined table of str keys with no entry deleted: its first n entries are the dict. Its
    // entries fill two thirds of its slots, as the interpreter sizes them; the interpreter reads
    // that many when it copies the table, so the copy must hold them all.
    const size_t slots = size_t{1} << keys->dk_log2_size;
    if (from->ma_values || from->ma_used != n || keys->dk_refcnt != 1 || keys->dk_kind != DICT_KEYS_UNICODE ||
        keys->dk_nentries != n || static_cast<size_t>(keys->dk_nentries + keys->dk_usable) != slots * 2 / 3) {
        return nullptr;
    }
    const size_t size = sizeof(PyDictKeysObject) + (size_t{1} << keys->dk_log2_index_bytes) +
                        sizeof(PyDictUnicodeEntry) * (slots * 2 / 3);
    auto* table = static_cast<PyDictKeysObject*>(PyMem_Malloc(size));
    if (!table) return PyErr_NoMemory();
    PyObject* d = PyDict_New();  // untracked, holding the interpreter's shared empty table
    if (!d) {
        PyMem_Free(table);
        return nullptr;
    }
    std::memcpy(table, keys, size);
    table->dk_version = 0;  // as a new table's: no lookup was cached against it
    // The collector's rule for dicts: tracked once a value may take part in a cycle. like is
    // tracked when one of its values may; one of them replaced, d is tracked needlessly, which
    // costs a visit and is undone by the collector's first pass.
    bool tracked = _PyObject_GC_IS_TRACKED(like);
    // Keys and values are read from like's table: a load from the copy just written would wait
    // for the copy's wide stores to land.
    const PyDictUnicodeEntry* from_entries = DK_UNICODE_ENTRIES(keys);
    PyDictUnicodeEntry* entries = DK_UNICODE_ENTRIES(table);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!keys_immortal) Py_INCREF(from_entries[i].me_key);
        if (PyObject* v = values[i]) {
            entries[i].me_value = v;
            values[i] = nullptr;
            // The same rule as _PyObject_GC_MAY_BE_TRACKED, the common case of a tuple first.
            tracked = tracked || (PyTuple_CheckExact(v) ? _PyObject_GC_IS_TRACKED(v) : _PyObject_GC_MAY_BE_TRACKED(v));
        } else {
            Py_INCREF(from_entries[i].me_value);
        }
    }
    PyDictObject* to = reinterpret_cast<PyDictObject*>(d);
    to->ma_keys = table;  // no code has seen d, so its version needs no change
    to->ma_used = n;
    if (tracked) PyObject_GC_Track(d);
    return d;
#endif
}
