#include "connections/ModemWait.h"

#include <cmath>

namespace zel::net {

ModemWait::ModemWait(Clock& clock) : clock_(clock) {
    deadline_ = clock_.createTimer(0, true, [this] { finish({}, true); });
}

void ModemWait::start(serial::SerialLine& line, int seconds, OnAnswer onAnswer) {
    deadline_->stop();
    line_ = &line;
    text_.clear();
    onAnswer_ = std::move(onAnswer);
    // The whole interval from now: counted from the start of the current
    // second, a one-second probe begun late in a second would give the
    // modem only milliseconds to answer.
    const auto nowMs = static_cast<int64_t>(std::llround(clock_.seconds() * 1000.0));
    deadlineMs_ = nowMs + static_cast<int64_t>(seconds) * 1000;
    deadline_->setInterval(msLeft());
    deadline_->start();
    if (line.inputWaiting() > 0)
        lineInput();
}

int ModemWait::msLeft() const {
    const auto nowMs = static_cast<int64_t>(std::llround(clock_.seconds() * 1000.0));
    return static_cast<int>(std::max<int64_t>(0, deadlineMs_ - nowMs));
}

void ModemWait::lineInput() {
    if (!line_)
        return;
    const ModemAnswer answer = text_.add(line_->takeInput());
    if (!answer.word.empty())
        deliver(answer);
}

void ModemWait::finish(const std::string& word, bool report) {
    if (!line_)
        return;
    if (!report) {
        deadline_->stop();
        line_ = nullptr;
        onAnswer_ = nullptr;
        return;
    }
    deliver({word, text_.text().size()});
}

void ModemWait::deliver(const ModemAnswer& answer) {
    deadline_->stop();
    line_ = nullptr;
    const std::string gathered = text_.text();
    text_.clear();
    // The callback may start the next wait: it is moved out first.
    OnAnswer onAnswer = std::move(onAnswer_);
    onAnswer_ = nullptr;
    if (onAnswer)
        onAnswer(answer, gathered);
}

} // namespace zel::net
