// The owner's event loop for code that posts work to it from other threads
// (a print queue's worker): what is posted waits here until the test runs
// it, and the test can wait for posts to come without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace zeltest {

class ManualPoster {
public:
    using Poster = std::function<void(std::function<void()>)>;
    static constexpr std::chrono::milliseconds kWait{5000};

    // Safe to call from any thread while this object lives.
    Poster poster() {
        return [this](std::function<void()> fn) {
            std::lock_guard<std::mutex> lock(m_);
            posted_.push_back(std::move(fn));
            cv_.notify_all();
        };
    }
    // At least n posts wait (waiting at most `wait` for them).
    bool waitFor(size_t n, std::chrono::milliseconds wait = kWait) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, wait, [&] { return posted_.size() >= n; });
    }
    size_t waiting() {
        std::lock_guard<std::mutex> lock(m_);
        return posted_.size();
    }
    // Runs what is posted, once at least atLeast posts wait or kWait has
    // passed; false when fewer came.
    bool runPosted(size_t atLeast = 0) {
        waitFor(atLeast);
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(m_);
            now.swap(posted_);
        }
        for (auto& fn : now)
            fn();
        return now.size() >= atLeast;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::function<void()>> posted_;
};

} // namespace zeltest
