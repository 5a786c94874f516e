// The wait pointer of Pick file access on the application's override
// cursor: the hourglass over every window while file access works, and
// whatever pointer was shown before put back afterwards.
#pragma once

#include "connections/PlanFileIO.h"

namespace zel::plan {

class PlanBusyCursor : public PlanCursorHook {
public:
    PlanBusyCursor() = default;
    // A pointer still shown goes with the hook.
    ~PlanBusyCursor() override;
    PlanBusyCursor(const PlanBusyCursor&) = delete;
    PlanBusyCursor& operator=(const PlanBusyCursor&) = delete;

    void showWait() override;
    void restore() override;

private:
    int shown_ = 0;
};

} // namespace zel::plan
