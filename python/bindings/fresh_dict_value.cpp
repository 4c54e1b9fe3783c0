#include "python/bindings/fresh_dict_value.h"

#include <cstddef>

// The table layout of a dict is the interpreter's own; the module is built against the headers
// of the interpreter version it loads in.
#define Py_BUILD_CORE 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <internal/pycore_dict.h>
#pragma GCC diagnostic pop

static_assert(sizeof(FreshDictEntry) == sizeof(PyDictUnicodeEntry) &&
              offsetof(FreshDictEntry, key) == offsetof(PyDictUnicodeEntry, me_key) &&
              offsetof(FreshDictEntry, value) == offsetof(PyDictUnicodeEntry, me_value));

FreshDictEntry* fresh_dict_entries(PyObject* d, Py_ssize_t n) {
#ifdef Py_GIL_DISABLED
    // Another thread may read any dict it can reach; item assignment takes the dict's lock.
    return nullptr;
#else
    // Only a dict that no code has seen yet can change without a new version: nothing can have
    // cached a lookup in it or be watching it.
    if (!PyDict_CheckExact(d) || Py_REFCNT(d) != 1) return nullptr;
    PyDictObject* mp = reinterpret_cast<PyDictObject*>(d);
    PyDictKeysObject* keys = mp->ma_keys;
    if (mp->ma_values || mp->ma_used != n || keys->dk_refcnt != 1 || keys->dk_kind != DICT_KEYS_UNICODE ||
        keys->dk_nentries != n) {
        return nullptr;
    }
    return reinterpret_cast<FreshDictEntry*>(DK_UNICODE_ENTRIES(keys));
#endif
}
