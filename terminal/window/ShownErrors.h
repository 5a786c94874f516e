// The menus' errors: a menu item whose action raises a run-time error tells
// the user in a message box, worded by the item, and the error is recorded
// through the plug-ins' error boundary (standard error) the first time the
// item meets that cause, so a user repeating a failing item fills no log.
#pragma once

#include "plugin-interfaces/ErrorBoundary.h"
#include "shared/ZelError.h"

#include <set>
#include <string>
#include <tuple>

namespace zel::term {

class ShownErrors {
public:
    // The most routine-and-cause pairs remembered; beyond it nothing more is
    // recorded (every error is still shown).
    static constexpr size_t kMaxRemembered = 256;

    // Runs step; a ZelError it raises is recorded (once for this routine and
    // cause) and handed to show, which tells the user. Other exceptions go
    // on to the caller.
    template <class Step, class Show> void run(const char* routine, Step&& step, Show&& show) {
        try {
            step();
        } catch (const zel::ZelError& e) {
            record(routine, zel::describeCurrentError());
            show(e);
        }
    }

    // The pairs recorded so far.
    size_t recorded() const { return seen_.size(); }

private:
    void record(const char* routine, const zel::CaughtError& cause) {
        if (seen_.size() >= kMaxRemembered ||
            !seen_.emplace(std::string(routine), cause.number, cause.text).second) {
            return;
        }
        zel::reportSwallowedError(routine, cause, nullptr);
    }

    std::set<std::tuple<std::string, int, std::string>> seen_;
};

} // namespace zel::term
