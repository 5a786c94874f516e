#include "platform/spooler/PrintQueue.h"

#include <exception>

namespace zel::platform {

struct PrintQueue::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Entry> waiting;  // not started
    std::deque<Entry> finished; // over, not yet delivered
    bool busy = false;          // the worker is printing one
    bool stopping = false;
};

PrintQueue::PrintQueue(std::shared_ptr<PrintSpooler> spooler, Poster post)
    : spooler_(std::move(spooler)), post_(std::move(post)), shared_(std::make_shared<Shared>()) {}

std::shared_ptr<PrintQueue> PrintQueue::immediate(std::shared_ptr<PrintSpooler> spooler) {
    auto q = std::make_shared<PrintQueue>(std::move(spooler), Poster());
    q->immediate_ = true;
    return q;
}

PrintQueue::~PrintQueue() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        shared_->waiting.clear();
    }
    shared_->wake.notify_all();
    if (worker_.joinable())
        worker_.join();
}

SpoolResult PrintQueue::print(PrintSpooler& spooler, const Job& job) {
    // Nothing may leave the worker thread as an exception.
    try {
        spooler.setBound(job.bound);
        return job.format == Format::Pdf ? spooler.printPdfFile(job.printer, job.path, job.jobName)
                                         : spooler.printRawFile(job.printer, job.path, job.jobName);
    } catch (const std::exception& e) {
        SpoolResult r;
        r.printer = job.printer;
        r.error = e.what();
        return r;
    }
}

void PrintQueue::submit(Job job, Done done) {
    if (immediate_) {
        SpoolResult r = spooler_ ? print(*spooler_, job) : SpoolResult{};
        if (!spooler_)
            r.error = "no print service is available";
        if (done)
            done(job, r);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->waiting.push_back(Entry{std::move(job), std::move(done), {}});
    }
    if (!worker_.joinable())
        startWorker();
    shared_->wake.notify_one();
}

void PrintQueue::startWorker() {
    worker_ = std::thread([this] { work(); });
}

void PrintQueue::work() {
    Shared& s = *shared_;
    for (;;) {
        Entry entry;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.wake.wait(lock, [&s] { return s.stopping || !s.waiting.empty(); });
            if (s.stopping)
                return;
            entry = std::move(s.waiting.front());
            s.waiting.pop_front();
            s.busy = true;
        }
        if (spooler_) {
            entry.result = print(*spooler_, entry.job);
        } else {
            entry.result.printer = entry.job.printer;
            entry.result.error = "no print service is available";
        }
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.finished.push_back(std::move(entry));
            s.busy = false;
        }
        // The owner's thread delivers; a queue gone by then is not touched.
        if (post_)
            post_([weak = std::weak_ptr<Shared>(shared_), this] {
                if (weak.lock())
                    deliver();
            });
    }
}

void PrintQueue::deliver() {
    std::deque<Entry> over;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        over.swap(shared_->finished);
    }
    for (Entry& e : over)
        if (e.done)
            e.done(e.job, e.result);
}

std::vector<PrintQueue::Job> PrintQueue::stop() {
    std::deque<Entry> notStarted;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        notStarted.swap(shared_->waiting);
    }
    shared_->wake.notify_all();
    if (worker_.joinable())
        worker_.join();
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = false;
    }
    deliver();
    std::vector<Job> jobs;
    for (Entry& e : notStarted)
        jobs.push_back(std::move(e.job));
    return jobs;
}

size_t PrintQueue::pending() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->waiting.size() + shared_->finished.size() + (shared_->busy ? 1 : 0);
}

} // namespace zel::platform
