// One wait for the modem's answer to a command (WaitModemResponse): the
// text that comes on the line is gathered and searched after every read,
// and the wait ends with the first answer word found or, at the deadline,
// with none. The deadline is the seconds given, counted from the start of
// the wait.
//
// It is a step of a state machine, not a loop: start() returns at once and
// the answer comes later through the callback, from the line's input or
// from a one-shot timer on the clock.
#pragma once

#include "connections/ModemResponse.h"
#include "platform/serial/SerialLine.h"
#include "shared/Clock.h"

#include <functional>
#include <memory>
#include <string>

namespace zel::net {

class ModemWait {
public:
    // The answer found (an empty word at the deadline or on an abort) and
    // the text gathered since the wait began.
    using OnAnswer = std::function<void(const ModemAnswer& answer, const std::string& gathered)>;

    explicit ModemWait(Clock& clock);
    ModemWait(const ModemWait&) = delete;
    ModemWait& operator=(const ModemWait&) = delete;

    // Waits up to `seconds` for an answer on `line`. Bytes already waiting
    // on the line count as the first read. The callback may start the next
    // wait or destroy the owner of this object.
    void start(serial::SerialLine& line, int seconds, OnAnswer onAnswer);
    // The line has input: it is taken and searched.
    void lineInput();
    // Ends the wait now with the given word (the abort's "ERROR", or
    // nothing for a quiet cancel when `report` is false).
    void finish(const std::string& word, bool report);
    bool active() const { return line_ != nullptr; }
    // Milliseconds until the deadline (tests drive the clock by it).
    int msLeft() const;

private:
    void deliver(const ModemAnswer& answer);

    Clock& clock_;
    std::unique_ptr<Timer> deadline_;
    int64_t deadlineMs_ = 0;
    serial::SerialLine* line_ = nullptr;
    ModemAnswerText text_;
    OnAnswer onAnswer_;
};

} // namespace zel::net
