// What a plug-in library exports: one C factory and its ABI tag.
//
// A library defines zelCreateObject in one of its source files and answers
// for the class names it offers, using createAs<T>() for each:
//
//   extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* cls,
//                                                      const zel::Guid* iid, void** out) {
//       if (std::strcmp(cls, "clsTerminal") == 0)
//           return zel::createAs<ClsTerminal>(iid, out);
//       return zel::kNoInterface;
//   }
//
// ZEL_DEFINE_ABI_TAG() defines zelAbiTag.
#pragma once

#include "zelcltsupt.h"

#include <new>

namespace zel {

// Creates T and returns its interface iid through out (one reference).
// A constructor that throws counts as a failed creation.
template <class T> Status createAs(const Guid* iid, void** out) noexcept {
    if (!iid || !out)
        return kPointer;
    *out = nullptr;
    try {
        ZelPtr<T> obj = makeObject<T>();
        return obj->queryInterface(*iid, out);
    } catch (...) {
        return kFail;
    }
}

} // namespace zel

#define ZEL_DEFINE_ABI_TAG()                                                                       \
    extern "C" ZEL_EXPORT const char* zelAbiTag() {                                                \
        return ZEL_ABI_TAG_STRING;                                                                 \
    }

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out);
extern "C" ZEL_EXPORT const char* zelAbiTag();
