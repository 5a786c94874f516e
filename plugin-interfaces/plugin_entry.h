// What a plug-in library exports: one C factory and its ABI tag.
//
// A library defines zelCreateObject in one of its source files and answers
// for the class names it offers, compared without case as ProgIDs are
// (isClassName), using createAs<T>() for each:
//
//   extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* cls,
//                                                      const zel::Guid* iid, void** out) {
//       if (zel::isClassName(cls, "clsSpooler"))
//           return zel::createAs<slave::clsSpooler>(iid, out);
//       return zel::kNoInterface;
//   }
//
// ZEL_DEFINE_ABI_TAG() defines zelAbiTag.
#pragma once

#include "plugin-interfaces/ErrorBoundary.h"
#include "plugin-interfaces/zelcltsupt.h"

#include <new>

namespace zel {

// Whether the class name a ProgID asks for is `name`, letters compared
// without case. A null name is no class.
inline bool isClassName(const char* asked, const char* name) noexcept {
    if (!asked)
        return false;
    for (;; ++asked, ++name) {
        auto a = static_cast<unsigned char>(*asked);
        auto b = static_cast<unsigned char>(*name);
        if (a >= 'A' && a <= 'Z')
            a += 32;
        if (b >= 'A' && b <= 'Z')
            b += 32;
        if (a != b)
            return false;
        if (a == 0)
            return true;
    }
}

// Creates T and returns its interface iid through out (one reference).
// A constructor that throws counts as a failed creation.
template <class T> Status createAs(const Guid* iid, void** out) noexcept {
    if (!iid || !out)
        return kPointer;
    *out = nullptr;
    return guarded([&] {
        ZelPtr<T> obj = makeObject<T>();
        return obj->queryInterface(*iid, out);
    });
}

} // namespace zel

#define ZEL_DEFINE_ABI_TAG()                                                                       \
    extern "C" ZEL_EXPORT const char* zelAbiTag() {                                                \
        return ZEL_ABI_TAG_STRING;                                                                 \
    }

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out);
extern "C" ZEL_EXPORT const char* zelAbiTag();
