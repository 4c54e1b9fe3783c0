// The native object behind a method's self, checked. An instance made by __new__ alone has
// storage for a native object that was never constructed; the binding library registers an
// instance only once a constructor has run, so an unregistered self is refused ("Invalid
// document") before anything reads it. Needs the GIL.
#pragma once

#include <stdexcept>
#include <type_traits>
#include <typeinfo>

#include <pybind11/pybind11.h>

template <class T>
T& checked_self(T* self) {
    using Native = std::remove_const_t<T>;
    const pybind11::detail::type_info* info = pybind11::detail::get_type_info(typeid(Native));
    if (!self || !info) throw std::runtime_error("Invalid document");
    // The lookup hands back a new reference to the instance; holding it in an object releases
    // it again, else every call would keep its self alive for ever.
    const pybind11::object registered = pybind11::reinterpret_steal<pybind11::object>(
        pybind11::detail::find_registered_python_instance(const_cast<Native*>(self), info));
    if (!registered) throw std::runtime_error("Invalid document");
    return *self;
}
