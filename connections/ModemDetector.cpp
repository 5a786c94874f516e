#include "connections/ModemDetector.h"

#include "platform/serial/CommPorts.h"
#include "platform/serial/SerialSettings.h"

namespace zel::net {

ModemDetector::ModemDetector(Clock& clock, std::function<std::string(int)> deviceOf,
                             serial::SerialLineOptions lineOptions,
                             std::unique_ptr<ModemDetectionView> view)
    : clock_(clock), deviceOf_(std::move(deviceOf)), view_(std::move(view)),
      line_(clock, std::move(lineOptions)), wait_(clock) {
    line_.setOnInput([this] { lineInput(); });
    // Each probe starts from the event loop: a port that fails at once does
    // not nest the next probe inside the last one.
    next_ = clock_.createTimer(0, true, [this] { probe(nextIndex_); });
    for (int port = serial::kFirstCommPort; port <= serial::kLastCommPort; ++port)
        entries_.push_back({"COM" + std::to_string(port), port});
    if (view_) {
        view_->setListener(this);
        std::vector<std::string> names;
        for (const Entry& e : entries_)
            names.push_back(e.name);
        view_->setPorts(names);
    }
}

ModemDetector::~ModemDetector() {
    cancel();
}

std::vector<int> ModemDetector::ports() const {
    std::vector<int> out;
    for (const Entry& e : entries_)
        out.push_back(e.port);
    return out;
}

void ModemDetector::findModem(OnDone onDone) {
    onDone_ = std::move(onDone);
    running_ = true;
    abort_ = false;
    choosing_ = false;
    if (view_) {
        view_->setChoiceVisible(false);
        view_->showSearching();
    }
    nextIndex_ = static_cast<int>(entries_.size()) - 1;
    next_->start();
}

void ModemDetector::cancel() {
    next_->stop();
    wait_.finish({}, false);
    line_.close();
    running_ = false;
    choosing_ = false;
    onDone_ = nullptr;
    if (view_) {
        view_->setListener(nullptr);
        view_->hideWindow();
        view_.reset();
    }
}

void ModemDetector::probe(int index) {
    if (!running_)
        return;
    if (index < 0) {
        searchDone();
        return;
    }
    const Entry& entry = entries_[static_cast<size_t>(index)];
    if (view_)
        view_->setStatusText("Looking for Modem on " + entry.name + "...");
    // A closed window counts every port not yet probed as not found: the
    // user asked for no more searching.
    if (abort_) {
        probeAnswered(index, "ERROR");
        return;
    }
    line_.close();
    const serial::OpenResult r =
        line_.open(deviceOf_(entry.port), serial::settingsOrDefault(serial::kDefaultSettingsText),
                   serial::Handshaking::rtsCtsXonXoff);
    if (r == serial::OpenResult::opened)
        line_.setRts(true);
    // A port that cannot be opened shows up as an answer that never comes.
    line_.write("AT\r");
    wait_.start(line_, kProbeSeconds, [this, index](const ModemAnswer& answer, const std::string&) {
        // The port closes after the probe: nothing waiting on it is kept.
        probeAnswered(index, answer.word);
    });
}

void ModemDetector::probeAnswered(int index, const std::string& word) {
    line_.close();
    if (word != "OK") {
        entries_.erase(entries_.begin() + index);
        if (view_)
            view_->removePort(index);
    }
    nextIndex_ = index - 1;
    next_->start();
}

void ModemDetector::searchDone() {
    if (view_) {
        if (!entries_.empty())
            view_->selectPort(0);
        view_->setChoiceVisible(true);
    }
    if (entries_.size() == 1 && !abort_) {
        end(true, entries_.front().port);
        return;
    }
    if (abort_ || !view_) {
        // Closed during the search, or no window to ask in: nothing chosen.
        end(false, 0);
        return;
    }
    choosing_ = true;
    view_->setStatusText(kMoreThanOneModemText);
    view_->showChoice();
}

void ModemDetector::end(bool found, int port) {
    OnDone onDone = std::move(onDone_);
    cancel();
    if (onDone)
        onDone(found, port);
}

void ModemDetector::lineInput() {
    if (wait_.active())
        wait_.lineInput();
}

void ModemDetector::detectionOk(int index) {
    if (!choosing_ || index < 0 || index >= static_cast<int>(entries_.size()))
        return;
    end(true, entries_[static_cast<size_t>(index)].port);
}

void ModemDetector::detectionCancel() {
    if (choosing_)
        end(false, 0);
}

void ModemDetector::detectionClosed() {
    if (choosing_) {
        end(false, 0);
        return;
    }
    if (!running_ || abort_)
        return;
    // The running probe stops waiting and counts as not found.
    abort_ = true;
    if (wait_.active())
        wait_.finish("ERROR", true);
}

} // namespace zel::net
