// A print spooler that holds every request at a gate until the test lets it
// through, as a slow or silent print server would; past the gate the request
// goes to an inner spooler. The test hears when a request reaches the gate
// (waitEntered, holding), so it lets a request go only once it is there.
//
// Requests are numbered as they reach the gate. let(n) opens the gate for n
// more of them, whether they have come yet or not; release() waits for one
// to be held and lets that one go. abandon(), as a closed connection does,
// ends the requests held at that moment unprinted; later ones wait as usual.
// After documentsGoWhole(), a job's document counts as gone whole before the
// gate, so that only the print service's answer waits there.
#pragma once

#include "platform/spooler/PrintSpooler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zeltest {

class GatedSpooler : public zel::platform::PrintSpooler {
public:
    static constexpr std::chrono::milliseconds kWait{5000};

    explicit GatedSpooler(std::shared_ptr<zel::platform::PrintSpooler> inner)
        : inner_(std::move(inner)) {}

    zel::platform::SpoolResult printRawFile(const std::string& printer, const std::string& path,
                                            const std::string& name) override {
        if (!pass(path))
            return givenUp(printer);
        return inner_->printRawFile(printer, path, name);
    }
    zel::platform::SpoolResult printPdfFile(const std::string& printer, const std::string& path,
                                            const std::string& name) override {
        if (!pass("pdf:" + path))
            return givenUp(printer);
        return inner_->printPdfFile(printer, path, name);
    }
    zel::platform::SpoolResult sendRawFile(const std::string& printer, const std::string& path,
                                           const std::string& name,
                                           const SentWhole& sent) override {
        goneWhole(sent);
        return printRawFile(printer, path, name);
    }
    zel::platform::SpoolResult sendPdfFile(const std::string& printer, const std::string& path,
                                           const std::string& name,
                                           const SentWhole& sent) override {
        goneWhole(sent);
        return printPdfFile(printer, path, name);
    }
    zel::platform::PrinterList listPrinters() override {
        if (!pass("list")) {
            zel::platform::PrinterList l;
            l.error = kGivenUp;
            return l;
        }
        return inner_->listPrinters();
    }
    zel::platform::PrinterSetup printerSetup(const std::string& printer, double paperWidthMm,
                                             double paperHeightMm) override {
        if (!pass("setup:" + printer)) {
            zel::platform::PrinterSetup s;
            s.printer = printer;
            s.error = kGivenUp;
            return s;
        }
        return inner_->printerSetup(printer, paperWidthMm, paperHeightMm);
    }
    std::string defaultPrinterName() override { return inner_->defaultPrinterName(); }
    void setBound(std::chrono::milliseconds bound) override {
        {
            std::lock_guard<std::mutex> lock(m_);
            lastBound_ = bound;
        }
        inner_->setBound(bound);
    }
    void abandon() override {
        std::lock_guard<std::mutex> lock(m_);
        ++abandoned_;
        for (int n = opened_ + 1; n <= entered_; ++n)
            givenUp_.insert(n);
        opened_ = std::max(opened_, entered_);
        cv_.notify_all();
    }

    // From now on jobs reach the gate with their documents gone whole.
    void documentsGoWhole() {
        std::lock_guard<std::mutex> lock(m_);
        whole_ = true;
    }
    // The next request throws at the gate instead of waiting.
    void throwOnce() {
        std::lock_guard<std::mutex> lock(m_);
        throwOnce_ = true;
    }
    // Opens the gate for n more requests.
    void let(int n) {
        std::lock_guard<std::mutex> lock(m_);
        opened_ += n;
        cv_.notify_all();
    }
    // Lets the request held now go; false when none came in time.
    bool release(std::chrono::milliseconds wait = kWait) {
        std::unique_lock<std::mutex> lock(m_);
        if (!cv_.wait_for(lock, wait, [this] { return entered_ > opened_; }))
            return false;
        ++opened_;
        cv_.notify_all();
        return true;
    }
    // A request is held at the gate (waiting at most `wait` for one).
    bool holding(std::chrono::milliseconds wait = kWait) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, wait, [this] { return entered_ > opened_; });
    }
    // n requests have reached the gate (waiting at most kWait for them).
    bool waitEntered(int n) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kWait, [&] { return entered_ >= n; });
    }
    int entered() {
        std::lock_guard<std::mutex> lock(m_);
        return entered_;
    }
    int abandonedCount() {
        std::lock_guard<std::mutex> lock(m_);
        return abandoned_;
    }
    // What reached the gate, in order: a job's path ("pdf:" before a
    // document's), "list" for the list of printers, "setup:" and the name
    // for a printer's setup.
    std::vector<std::string> started() {
        std::lock_guard<std::mutex> lock(m_);
        return started_;
    }
    // The thread each of them came on.
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(m_);
        return threads_;
    }
    std::chrono::milliseconds lastBound() {
        std::lock_guard<std::mutex> lock(m_);
        return lastBound_;
    }

private:
    static constexpr const char* kGivenUp = "the request to the print service was given up";

    void goneWhole(const SentWhole& sent) {
        bool whole = false;
        {
            std::lock_guard<std::mutex> lock(m_);
            whole = whole_;
        }
        if (whole && sent)
            sent();
    }
    // Waits at the gate; false when the request was given up there.
    bool pass(const std::string& what) {
        std::unique_lock<std::mutex> lock(m_);
        started_.push_back(what);
        threads_.push_back(std::this_thread::get_id());
        if (throwOnce_) {
            throwOnce_ = false;
            throw std::runtime_error("the spooler broke");
        }
        const int me = ++entered_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return opened_ >= me; });
        return givenUp_.count(me) == 0;
    }
    static zel::platform::SpoolResult givenUp(const std::string& printer) {
        zel::platform::SpoolResult r;
        r.printer = printer;
        r.error = kGivenUp;
        return r;
    }

    std::shared_ptr<zel::platform::PrintSpooler> inner_;
    std::mutex m_;
    std::condition_variable cv_;
    int entered_ = 0; // requests that reached the gate
    int opened_ = 0;  // requests the gate lets go (through, or given up)
    std::set<int> givenUp_;
    int abandoned_ = 0;
    bool throwOnce_ = false;
    bool whole_ = false;
    std::vector<std::string> started_;
    std::vector<std::thread::id> threads_;
    std::chrono::milliseconds lastBound_{0};
};

} // namespace zeltest
