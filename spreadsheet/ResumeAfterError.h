// Runs one step of a routine that goes on after a failing step: an error
// the step throws ends that step only, and is written to standard error
// with the routine's name, so that nothing is swallowed without a trace.
//
// This is the library's copy of the one resume-after-error helper of the
// plug-ins; it keeps that helper's shape (a source naming the routine, the
// step) so that it can give way to the shared one.
#pragma once

#include "shared/ZelError.h"

#include <cstdio>
#include <exception>

namespace zel::sheet {

// True when the step ran to its end, false when it threw.
template <class Step> bool resumeAfterError(const char* source, Step&& step) noexcept {
    try {
        step();
        return true;
    } catch (const zel::ZelError& e) {
        std::fprintf(stderr, "zelclexcel: %s: error %d: %s\n", source, e.number(),
                     e.description().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelclexcel: %s: %s\n", source, e.what());
    } catch (...) {
        std::fprintf(stderr, "zelclexcel: %s: unknown error\n", source);
    }
    return false;
}

} // namespace zel::sheet
