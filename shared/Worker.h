// A thread of its own that works through the items given to it, one at a
// time in the order they were given, and hands what each item gave back
// to the owner's thread. Slow work (a picture decoded, a printed form
// drawn) so never holds the owner's thread, and the owner is never held by
// the work either: the thread is never joined. leave() leaves it behind to
// end by itself: the item under way finishes there and reports nothing,
// and what it had handed back and the owner had not run yet is dropped.
// The next item given starts a new thread.
//
// The poster hands a function to the owner's thread (through its event
// loop); the worker calls it with its lock held, so never once it has been
// left or is gone. What the poster hands over must not run after the owner
// and its worker are gone: post to an object that goes with them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace zel {

template <class Item> class Worker {
public:
    // Runs on the worker's thread with the item; what it gives back (when
    // not empty) runs on the owner's thread. An exception it throws gives
    // back nothing.
    using Work = std::function<std::function<void()>(Item& item)>;
    // Hands a function to the owner's thread; callable from any thread.
    using Poster = std::function<void(std::function<void()>)>;

    Worker(Work work, Poster post)
        : work_(std::move(work)), post_(std::move(post)), shared_(std::make_shared<Shared>()) {}
    ~Worker() { leave(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void give(Item item) {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->waiting.push_back(std::move(item));
        }
        if (!working_)
            start();
        shared_->wake.notify_one();
    }

    // Leaves the thread behind as above; the items it had not begun come
    // back.
    std::deque<Item> leave() {
        std::deque<Item> waiting;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->stopping = true;
            waiting.swap(shared_->waiting);
        }
        shared_->wake.notify_all();
        shared_ = std::make_shared<Shared>();
        working_ = false;
        return waiting;
    }

    // When the item under way has been under way since the owner ran the
    // last thing handed back (nothing handed back waits for the owner):
    // leaves the thread behind with it, goes on with the items not begun
    // on a new thread, and gives the item left behind. Nothing while
    // something handed back waits for the owner, or no item is under way.
    std::optional<Item> leaveStuck() {
        std::optional<Item> stuck;
        std::deque<Item> waiting;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            if (shared_->posted != shared_->delivered || !shared_->underWay)
                return std::nullopt;
            stuck = std::move(shared_->underWay);
            shared_->underWay.reset();
            shared_->stopping = true;
            waiting.swap(shared_->waiting);
        }
        shared_->wake.notify_all();
        shared_ = std::make_shared<Shared>();
        working_ = false;
        for (Item& item : waiting)
            give(std::move(item));
        return stuck;
    }

private:
    // What one thread shares with the owner; a thread left behind keeps
    // its own.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Item> waiting;
        std::optional<Item> underWay;
        bool stopping = false;
        uint64_t posted = 0;    // handed back, under the lock
        uint64_t delivered = 0; // run by the owner (written on its thread)
    };

    void start() {
        std::thread(run, shared_, work_, post_, this).detach();
        working_ = true;
    }

    static void run(std::shared_ptr<Shared> shared, Work work, Poster post, Worker* owner) {
        Shared& s = *shared;
        for (;;) {
            std::function<void()> back;
            {
                std::optional<Item> item;
                {
                    std::unique_lock<std::mutex> lock(s.mutex);
                    s.wake.wait(lock, [&s] { return s.stopping || !s.waiting.empty(); });
                    if (s.stopping)
                        return;
                    item = std::move(s.waiting.front());
                    s.waiting.pop_front();
                    s.underWay = *item;
                }
                // Nothing may leave the thread as an exception.
                try {
                    back = work(*item);
                } catch (const std::exception&) {
                    back = nullptr;
                }
                // The item goes here, before the owner can run what it
                // handed back: what that holds goes on the owner's thread.
            }
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.stopping)
                return; // left behind: the owner has let this item go
            s.underWay.reset();
            if (!back)
                continue;
            ++s.posted;
            post([owner, shared, back = std::move(back)] {
                // Dropped when the owner has left this thread behind
                // since.
                if (owner->shared_ != shared)
                    return;
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    ++shared->delivered;
                }
                back();
            });
        }
    }

    Work work_;
    Poster post_;
    std::shared_ptr<Shared> shared_;
    bool working_ = false;
};

} // namespace zel
