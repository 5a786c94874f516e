#include "slave/SlaveServices.h"

#include "shared/PostToEventLoop.h"

#include <cstdio>
#include <ctime>

namespace zel::slave {

// The job deadline moves with every received byte, so the clock is read once
// per byte: the coarse monotonic clock costs a memory read where the precise
// one may cost a hardware counter read, and its few milliseconds of
// granularity are nothing beside a 20-second deadline.

SteadyTime monotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return SteadyTime(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

SlaveServices productionServices() {
    SlaveServices s;
    s.printer.spooler = std::make_shared<zel::platform::CupsPrintSpooler>();
    s.printer.queue =
        std::make_shared<zel::platform::PrintQueue>(s.printer.spooler, postToEventLoop);
    s.printer.makeRenderer = [] { return CreateTextPageRenderer(); };
    s.printer.makeConverter = [] { return CreatePclToPdf(); };
    s.printer.opener = std::make_shared<zel::ProcessOpener>();
    s.notifier = std::make_shared<zel::notify::QtNotifier>("zelcltslave");
    s.clock = monotonicNow;
    return s;
}

} // namespace zel::slave
