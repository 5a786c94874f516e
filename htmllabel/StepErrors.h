// Steps that go on after an error. Where the label's mouse and timer
// handlers meet a failure (a host's event handler that throws, memory
// running out), the step is given up, what was swallowed is written to
// standard error, and the handler goes on with its next step: no exception
// leaves a handler of the event loop.
#pragma once

#include <exception>

namespace zel::html {

// Writes "<source>: <what the current exception says> (ignored)" to
// standard error. Called from inside a catch block.
void reportSwallowedError(const char* source) noexcept;

// Runs step; an exception from it is recorded under source and goes no
// further. True when the step ran to its end.
template <class Step> bool resumeAfterError(const char* source, Step&& step) noexcept {
    try {
        step();
        return true;
    } catch (...) {
        reportSwallowedError(source);
        return false;
    }
}

} // namespace zel::html
