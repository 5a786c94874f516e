/*
 * Turns the exception being handled into one line on standard error, so handlers can swallow any
 * failure and carry on.
 */
#include "htmllabel/StepErrors.h"

#include "htmllabel/LayoutAbort.h"
#include "shared/ZelError.h"

#include <cstdio>
#include <new>
#include <string>

namespace zel::html {

namespace {

// Rethrows the current exception to sort it by type, so it may only be called while a catch block
// is handling one.
std::string describeCurrent() {
    try {
        throw;
    } catch (const ZelError& e) {
        return "error " + std::to_string(e.number()) + ": " + e.description();
    } catch (const LayoutAbort& e) {
        return "error " + std::to_string(e.number()) + ": " + e.what();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

void reportSwallowedError(const char* source) noexcept {
    // Building the text may itself throw, for example when memory runs out; a fixed line is then
    // written instead.
    try {
        const std::string what = describeCurrent();
        std::fprintf(stderr, "HTMLLabel.%s: %s (ignored)\n", source, what.c_str());
    } catch (...) {
        std::fprintf(stderr, "HTMLLabel.%s: error (ignored)\n", source);
    }
}

} // namespace zel::html
