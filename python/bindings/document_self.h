// The native object of a Document method's self, checked. A Document made by __new__ alone has
// storage for a PyCorDocument that was never constructed; the binding library registers an
// instance only once a constructor has run, so an unregistered self is refused before anything
// reads it. Needs the GIL.
#pragma once

#include <stdexcept>

#include <pybind11/pybind11.h>

#include "python/py_cor_document.h"

inline const CorExtract::PyCorDocument& checked_document(const CorExtract::PyCorDocument* self) {
    const pybind11::detail::type_info* info = pybind11::detail::get_type_info(typeid(CorExtract::PyCorDocument));
    if (!self || !info ||
        !pybind11::detail::find_registered_python_instance(const_cast<CorExtract::PyCorDocument*>(self), info)) {
        throw std::runtime_error("Invalid document");
    }
    return *self;
}
