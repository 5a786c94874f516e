// Hands finished print jobs to a print spooler on a worker thread of its
// own, one job at a time in the order they were given, so that a slow or
// silent print service never holds up the thread that submits them (the
// user-interface thread, which also carries the host's bytes and the
// user's keys).
//
// The worker opens each job's file itself, by its path: nothing else is
// shared with it. When a job is over, its outcome waits in the queue and
// the owner is woken through the poster given at creation; deliver(), run
// on the owner's thread, then calls each finished job's callback there, in
// order.
//
// stop() ends the worker: the job in progress finishes (the spooler's
// own bound on each request limits how long that takes), jobs not yet
// started are not started and are handed back, and finished jobs are
// delivered. A stopped queue starts a new worker at the next submit().
#pragma once

#include "platform/spooler/PrintSpooler.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel::platform {

class PrintQueue {
public:
    enum class Format { Raw, Pdf };

    struct Job {
        std::string printer; // empty: the default printer
        std::string path;    // the file whose bytes or document are printed
        std::string jobName; // the name the print service shows
        Format format = Format::Raw;
        // How long the print service may keep the job waiting at each step.
        std::chrono::milliseconds bound{PrintSpooler::kDefaultBound};
    };
    // Runs on the owner's thread, from deliver() or stop().
    using Done = std::function<void(const Job&, const SpoolResult&)>;
    // Called on the worker thread to have deliver() run soon on the
    // owner's thread; it must be safe to call from any thread.
    using Poster = std::function<void(std::function<void()>)>;

    PrintQueue(std::shared_ptr<PrintSpooler> spooler, Poster post);
    // A queue without a worker: submit() prints the job and calls done
    // before it returns. For tools and tests that have no event loop.
    static std::shared_ptr<PrintQueue> immediate(std::shared_ptr<PrintSpooler> spooler);
    // Waits for the job in progress; outcomes not yet delivered are dropped.
    ~PrintQueue();
    PrintQueue(const PrintQueue&) = delete;
    PrintQueue& operator=(const PrintQueue&) = delete;

    void submit(Job job, Done done);
    // Calls the callbacks of the jobs that are over, in order.
    void deliver();
    // Ends the worker as above; returns the jobs that were never started.
    std::vector<Job> stop();

    // Jobs submitted and not yet delivered.
    size_t pending() const;

private:
    struct Entry {
        Job job;
        Done done;
        SpoolResult result;
    };
    struct Shared;

    void startWorker();
    void work();
    static SpoolResult print(PrintSpooler& spooler, const Job& job);

    std::shared_ptr<PrintSpooler> spooler_;
    Poster post_;
    bool immediate_ = false;
    // Reached by the owner's posted calls only while the queue lives.
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

} // namespace zel::platform
