#include "spreadsheet/BackgroundWork.h"

#include <QObject>
#include <QThreadPool>

namespace zel::sheet {

namespace {

class ThreadRunner : public BackgroundRunner {
public:
    ThreadRunner() : receiver_(std::make_unique<QObject>()) { pool_.setMaxThreadCount(1); }
    ~ThreadRunner() override { stop(); }

    void run(std::function<void()> work, std::function<void()> done) override {
        if (stopped_)
            return;
        QObject* receiver = receiver_.get();
        pool_.start([receiver, work = std::move(work), done = std::move(done)]() mutable {
            work();
            // The receiver outlives this call: stop() waits for the pool
            // before it deletes the receiver.
            QMetaObject::invokeMethod(receiver, std::move(done), Qt::QueuedConnection);
        });
    }

    void stop() override {
        stopped_ = true;
        pool_.waitForDone();
        receiver_.reset(); // drops the outcomes still queued
    }

private:
    QThreadPool pool_;
    std::unique_ptr<QObject> receiver_;
    bool stopped_ = false;
};

} // namespace

std::unique_ptr<BackgroundRunner> makeThreadRunner() {
    return std::make_unique<ThreadRunner>();
}

} // namespace zel::sheet
