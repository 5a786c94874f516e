// What the slave-print plug-in reaches outside itself, gathered so that
// tests can replace each piece: the print spooler, the page renderer and
// PDF converter, the desktop's document opener, the user notifier and the
// monotonic clock of the job deadline.
#pragma once

#include "platform/desktop/DesktopOpener.h"
#include "platform/notify/Notifier.h"
#include "platform/spooler/PrintQueue.h"
#include "platform/spooler/PrintSpooler.h"
#include "slave/PrintHandoff.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zel::slave {

using SteadyTime = std::chrono::steady_clock::time_point;

// Tells the user something went wrong with a print job, never waiting for
// them (the one notifier of the plug-ins).
using Notifier = zel::notify::Notifier;

// What the print-job spooler uses to output a job.
struct PrinterServices {
    std::shared_ptr<zel::platform::PrintSpooler> spooler;
    // Hands finished jobs to the spooler; when none is given, jobs are
    // printed at once on the calling thread (tests and tools).
    std::shared_ptr<zel::platform::PrintQueue> queue;
    std::function<std::unique_ptr<ITextPageRenderer>()> makeRenderer;
    std::function<std::unique_ptr<IPclToPdf>()> makeConverter;
    // Opens a document in the user's viewer (the desktop's opener, followed:
    // a viewer that fails after it has started is told too).
    std::shared_ptr<zel::IDesktopOpener> opener;
    // Folder for spool files; empty means $TMPDIR, else /tmp.
    std::string tempFolder;
    // Creates a spool file exclusively from a mkstemps() pattern (suffix of
    // suffixLength bytes) and returns its descriptor, or -1 with errno set;
    // empty means mkstemps() itself. Tests count the attempts through it.
    std::function<int(char* pattern, int suffixLength)> createTempFile;
};

struct SlaveServices {
    PrinterServices printer;
    std::shared_ptr<Notifier> notifier;
    std::function<SteadyTime()> clock;
};

// The production clock of the job deadline: monotonic, never wall time.
SteadyTime monotonicNow();

// libcups behind a worker thread whose outcomes come back through the
// event loop, the rendering library, the desktop opener, QtNotifier,
// steady_clock.
SlaveServices productionServices();

} // namespace zel::slave
