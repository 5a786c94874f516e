// Work that must not hold up the user interface (reading a capture into a
// workbook, saving it) runs on a worker thread; what it found comes back on
// the event loop's thread, where the windows live.
#pragma once

#include <functional>
#include <memory>

namespace zel::sheet {

class BackgroundRunner {
public:
    virtual ~BackgroundRunner() = default;
    // Runs work off the event loop, then done on it. work touches nothing
    // that the event loop's thread uses; done may.
    virtual void run(std::function<void()> work, std::function<void()> done) = 0;
    // Waits for the work under way to end; outcomes not yet delivered are
    // dropped. The runner takes no more work afterwards.
    virtual void stop() = 0;
};

// One worker thread; outcomes are posted to a receiver object of the event
// loop's thread, so those still queued when the runner goes are dropped
// with it rather than run in a library being unloaded.
std::unique_ptr<BackgroundRunner> makeThreadRunner();

} // namespace zel::sheet
