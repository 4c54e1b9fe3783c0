// Python objects of one page result, made once per value. The values of a page repeat a great
// deal (every character of a line shares its top, bottom and baseline, a glyph's right edge is
// often the next one's left, a CJK page reuses a few hundred characters), and an object costs an
// allocation to make and one to free; handing out the object made for the same key earlier saves
// both. A pool keeps the last object per slot of a small table, so it stays small on any page.
// Needs the GIL.
#pragma once

#include <Python.h>

#include <array>
#include <bit>
#include <cstdint>

#include <pybind11/pybind11.h>

class ObjectPool {
public:
    ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;
    ~ObjectPool() {
        for (Slot& s : slots_) Py_XDECREF(s.object);
    }

    // The object kept for key (a borrowed reference), or null.
    PyObject* find(uint64_t key) const {
        const Slot& s = slot(key);
        return s.object && s.key == key ? s.object : nullptr;
    }

    // Keeps object (borrowed; the pool takes a reference of its own) for key, in place of the
    // object kept in its slot so far.
    void put(uint64_t key, PyObject* object) {
        Slot& s = slot(key);
        Py_INCREF(object);
        Py_XDECREF(s.object);
        s.key = key;
        s.object = object;
    }

    // A new reference to the object for key, made by make() (a new reference, or null with a
    // Python error set) the first time; throws pybind11::error_already_set when make fails.
    template <typename Make>
    PyObject* get(uint64_t key, Make make) {
        if (PyObject* kept = find(key)) return Py_NewRef(kept);
        PyObject* made = make();
        if (!made) throw pybind11::error_already_set();
        put(key, made);
        return made;
    }

    // A float equal to v. Keyed by the bit pattern: 0.0 and -0.0 stay apart and a NaN finds its
    // own object.
    PyObject* get_float(float v) {
        return get(std::bit_cast<uint32_t>(v), [v] { return PyFloat_FromDouble(static_cast<double>(v)); });
    }

private:
    static constexpr int kSlotBits = 8;
    struct Slot {
        uint64_t key = 0;
        PyObject* object = nullptr;
    };

    Slot& slot(uint64_t key) { return slots_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)]; }
    const Slot& slot(uint64_t key) const { return slots_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)]; }

    std::array<Slot, 1u << kSlotBits> slots_{};
};
