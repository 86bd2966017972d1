// Byte-compatible inputs (bytes, or str of the 1-byte storage kind) read in
// place, without building token sequences.
#pragma once

#include <Python.h>

#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

enum : uint8_t { kNotBytes = 0, kBytesKind = 1, kLatin1StrKind = 2 };

struct ByteView {
    const uint8_t *data = nullptr;
    int64_t length = 0;
};

inline uint8_t byte_kind(PyObject *obj) noexcept {
    unsigned long flags = Py_TYPE(obj)->tp_flags;
    if (flags & Py_TPFLAGS_BYTES_SUBCLASS)
        return kBytesKind;
    if ((flags & Py_TPFLAGS_UNICODE_SUBCLASS) && PyUnicode_KIND(obj) == PyUnicode_1BYTE_KIND)
        return kLatin1StrKind;
    return kNotBytes;
}

// Views stay valid while the caller keeps the object alive; they hold no
// reference and may be read without the interpreter lock.
inline ByteView byte_view(PyObject *obj, uint8_t kind) noexcept {
    ByteView v;
    if (kind == kBytesKind) {
        // Cannot fail for a bytes instance, which byte_kind has established.
        v.data = reinterpret_cast<const uint8_t *>(PyBytes_AS_STRING(obj));
        v.length = PyBytes_GET_SIZE(obj);
    } else {
        v.data = static_cast<const uint8_t *>(PyUnicode_DATA(obj));
        v.length = PyUnicode_GET_LENGTH(obj);
    }
    return v;
}

QV_NAMESPACE_END
