#include "connections/PlanFrm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zel::net {

namespace {

// plan_write's length is 16-bit: a longer text goes in several calls.
constexpr size_t kMaxWriteLength = std::numeric_limits<int16_t>::max();

} // namespace

struct PlanFrm::Op {
    int mode = 0; // 1 block write, 2 command reply
    int16_t PNo = 0;
    int64_t shortWindow = 0;
    int64_t longWindow = 0;
    int64_t start = 0;      // the last progress, in whole seconds
    int64_t lastUpdate = 0; // the countdown's last refresh, set when the window shows
    int16_t result = 0;

    // Mode 1: the text and how much of it the driver has taken, and the
    // tries: the pause between two, how many the write has in all, and how
    // many are left after the one under way.
    std::string text;
    size_t taken = 0;
    WriteDone writeDone;
    int pauseMs = 0;
    int tries = 1;
    int triesLeft = 0;
    bool endNow = false; // "Timeout NOW!": no further try

    // Whole seconds a try or a read lasts without progress.
    int64_t length() const { return std::max(shortWindow, longWindow) + 1; }

    // Mode 2.
    std::string buf;
    std::string Delim;
    std::string reply;
    std::vector<std::string> pieces;
    int state = 0; // 0 reply line, 1 data part, 2 complete
    size_t gathered = 0;
    ReadDone readDone;
};

PlanFrm::PlanFrm(PlanDriver& driver, Clock& clock, PlanFrmView* view)
    : driver_(driver), clock_(clock), view_(view),
      timer_(clock.createTimer(0, true, [this] { onTimer(); })) {}

PlanFrm::~PlanFrm() {
    cancel();
}

int64_t PlanFrm::now() const {
    return static_cast<int64_t>(std::floor(clock_.seconds()));
}

// The text is kept until the driver has taken it: a caller that has no
// further use for it moves it in.
void PlanFrm::PL_WriteBlock(int16_t PNo, std::string s, int ShortTimeout, int LongTimeout,
                            WriteDone done, WriteTries tries) {
    auto op = std::make_unique<Op>();
    op->mode = 1;
    op->PNo = PNo;
    op->text = std::move(s);
    op->shortWindow = ShortTimeout;
    op->longWindow = LongTimeout;
    op->writeDone = std::move(done);
    op->tries = std::max(tries.count, 1);
    op->triesLeft = op->tries - 1;
    op->pauseMs = std::max(tries.pauseMs, 0);
    enqueue(std::move(op));
}

void PlanFrm::PLS_GetCmd(int16_t PNo, const std::string& buf, const std::string& Delim,
                         int ShortTimeout, int LongTimeout, ReadDone done) {
    auto op = std::make_unique<Op>();
    op->mode = 2;
    op->PNo = PNo;
    op->buf = buf;
    op->Delim = Delim;
    op->pieces.emplace_back();
    op->shortWindow = ShortTimeout;
    op->longWindow = LongTimeout;
    op->readDone = std::move(done);
    enqueue(std::move(op));
}

void PlanFrm::enqueue(std::unique_ptr<Op> op) {
    queue_.push_back(std::move(op));
    if (!current_)
        startNext();
}

void PlanFrm::startNext() {
    if (current_ || queue_.empty())
        return;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    current_->result = 0;
    current_->start = now();
    if (current_->mode == 1)
        writeLoop();
    else
        readStep();
}

void PlanFrm::schedule(Next next, int ms) {
    next_ = next;
    timer_->setInterval(ms);
    timer_->start();
}

void PlanFrm::onTimer() {
    const Next next = next_;
    next_ = Next::None;
    run(next);
}

void PlanFrm::run(Next next) {
    if (next == Next::Start) {
        startNext();
        return;
    }
    if (!current_)
        return;
    switch (next) {
    case Next::WriteAfterPause:
        writeAfterPause();
        break;
    case Next::WriteWindow:
        writeWindowStep();
        break;
    case Next::WriteWindowAfterPause:
        writeWindowAfterPause();
        break;
    case Next::NextTry:
        nextTry();
        break;
    case Next::ReadStep:
        readStep();
        break;
    case Next::ReadCheck:
        readCheck();
        break;
    case Next::ReadWindow:
        readWindowStep();
        break;
    case Next::ReadWindowCheck:
        readWindowCheck();
        break;
    case Next::None:
    case Next::Start:
        break;
    }
}

// ---- Block write ------------------------------------------------------

bool PlanFrm::writeOnce() {
    Op& op = *current_;
    const size_t left = op.text.size() - op.taken;
    const auto length = static_cast<int16_t>(std::min(left, kMaxWriteLength));
    int16_t r = driver_.plan_write(op.PNo, op.text.data() + op.taken, length);
    // The driver cannot take more than it was given: a larger count would
    // skip text that was never sent.
    r = std::min(r, length);
    op.result = r;
    if (r <= 0)
        return false;
    op.start = now();
    op.taken += static_cast<size_t>(r);
    return true;
}

// The caller's loop: write while the driver takes text; pause when it takes
// none, and show the window once the short window has passed.
void PlanFrm::writeLoop() {
    Op& op = *current_;
    while (op.taken < op.text.size() && op.result >= 0) {
        if (!writeOnce()) {
            if (op.result == 0)
                schedule(Next::WriteAfterPause, kPauseMs);
            else
                endTry();
            return;
        }
    }
    if (op.result < 0)
        endTry();
    else
        finish();
}

void PlanFrm::writeAfterPause() {
    Op& op = *current_;
    if (now() - op.start > op.shortWindow) {
        showWindow();
        writeWindowStep();
        return;
    }
    writeLoop();
}

// The window's step in mode 1: it ends on progress (the window closes and
// the caller's loop goes on writing), on an error or at the long window
// (the try ends; the window stays for the next try).
void PlanFrm::writeWindowStep() {
    Op& op = *current_;
    if (op.result >= 0) {
        if (writeOnce()) {
            closeWindow();
            writeLoop();
            return;
        }
        if (op.result == 0) {
            schedule(Next::WriteWindowAfterPause, kPauseMs);
            return;
        }
    }
    endTry();
}

void PlanFrm::writeWindowAfterPause() {
    Op& op = *current_;
    const int64_t t = now();
    if (t - op.start > op.longWindow) {
        op.result = kTimeout;
        endTry();
        return;
    }
    if (t - op.lastUpdate > 1) {
        op.lastUpdate = t;
        updateCountdown();
    }
    schedule(Next::WriteWindow, 0);
}

// The window, when it is up, stays up over the pause: the write is one wait
// to the user.
void PlanFrm::endTry() {
    Op& op = *current_;
    if (op.triesLeft == 0 || op.endNow) {
        finish();
        return;
    }
    --op.triesLeft;
    schedule(Next::NextTry, op.pauseMs);
}

void PlanFrm::nextTry() {
    Op& op = *current_;
    if (op.endNow) {
        finish();
        return;
    }
    op.result = 0;
    op.start = now();
    if (windowShown_)
        writeWindowStep();
    else
        writeLoop();
}

// ---- Command reply ----------------------------------------------------

bool PlanFrm::PLS_GetCmdSub() {
    Op& op = *current_;
    if (op.pieces.back().size() > kPieceSize)
        op.pieces.emplace_back();
    if (op.buf.empty()) {
        char data[PLAN_READ_SIZE] = {}; // nothing unset, whatever count comes back
        int16_t n = driver_.plan_read(op.PNo, data, PLAN_READ_SIZE);
        // Never more than the buffer holds, whatever the driver says.
        n = std::min<int16_t>(n, PLAN_READ_SIZE);
        op.result = n;
        if (n < 0)
            return false;
        op.buf.assign(data, static_cast<size_t>(n));
    }
    if (op.buf.empty())
        return true;

    const size_t p = op.Delim.empty() ? std::string::npos : op.buf.find(op.Delim);
    const size_t adding = p == std::string::npos ? op.buf.size() : p;
    if (op.gathered + adding > replyLimit_) {
        op.result = kInvalidResponse;
        return false;
    }
    op.gathered += adding;
    std::string& piece = op.pieces.back();
    if (p == std::string::npos) {
        if (op.state == 0) {
            const size_t mark = op.buf.find(kAttributeMark);
            if (mark != std::string::npos) {
                op.reply.append(op.buf, 0, mark);
                piece.append(op.buf, mark + 1);
                op.state = 1;
            } else {
                op.reply += op.buf;
            }
        } else {
            piece += op.buf;
        }
        op.buf.clear();
        op.start = now();
        return false;
    }
    if (op.state == 0) {
        op.reply.append(op.buf, 0, p);
        op.buf.erase(0, p + 1);
        const size_t mark = op.reply.find(kAttributeMark);
        if (mark != std::string::npos) {
            op.pieces.front() = op.reply.substr(mark + 1);
            op.reply.resize(mark);
        }
    } else {
        piece.append(op.buf, 0, p);
        op.buf.erase(0, p + 1);
    }
    op.state = 2;
    op.start = now();
    return false;
}

void PlanFrm::readStep() {
    if (PLS_GetCmdSub())
        schedule(Next::ReadCheck, kPauseMs);
    else
        readCheck();
}

void PlanFrm::readCheck() {
    Op& op = *current_;
    if (op.state == 2 || op.result < 0) {
        finish();
        return;
    }
    if (now() - op.start > op.shortWindow) {
        showWindow();
        readWindowStep();
        return;
    }
    // Data came but not the whole reply: read on after pending events.
    schedule(Next::ReadStep, 0);
}

void PlanFrm::readWindowStep() {
    Op& op = *current_;
    if (op.result < 0) {
        finish();
        return;
    }
    if (PLS_GetCmdSub())
        schedule(Next::ReadWindowCheck, kPauseMs);
    else
        readWindowCheck();
}

void PlanFrm::readWindowCheck() {
    Op& op = *current_;
    if (op.state == 2 || op.result < 0) {
        finish();
        return;
    }
    const int64_t t = now();
    if (t - op.start > op.longWindow) {
        op.result = kTimeout;
        finish();
        return;
    }
    if (t - op.lastUpdate >= 1) {
        op.lastUpdate = t;
        updateCountdown();
    }
    schedule(Next::ReadWindow, 0);
}

// ---- Window, buttons, the end of a wait ---------------------------------

// The countdown is right from the moment the window shows.
void PlanFrm::showWindow() {
    windowShown_ = true;
    if (view_)
        view_->showWindow();
    current_->lastUpdate = now();
    updateCountdown();
}

void PlanFrm::closeWindow() {
    if (!windowShown_)
        return;
    windowShown_ = false;
    if (view_)
        view_->closeWindow();
}

// The seconds until the wait gives up: the rest of the try under way (its
// long window, or its short one when that is longer) and every try still
// to come; 0 during the last second.
void PlanFrm::updateCountdown() {
    const Op& op = *current_;
    const int64_t left =
        std::max<int64_t>(op.length() - 1 + op.start - now() + op.triesLeft * op.length(), 0);
    if (view_)
        view_->setTimeMessage("Operation will timeout in " + std::to_string(left) + " seconds");
}

void PlanFrm::WaitLonger_Click() {
    if (!current_)
        return;
    current_->start = now();
    current_->triesLeft = current_->tries - 1;
}

void PlanFrm::TimeoutNow_Click() {
    if (!current_)
        return;
    current_->result = kTimeout;
    current_->endNow = true;
    // The window ends at its next step; that step need not wait for the
    // pause in progress.
    if (windowShown_)
        schedule(current_->mode == 1 ? Next::WriteWindow : Next::ReadWindow, 0);
}

void PlanFrm::finish() {
    closeWindow();
    std::unique_ptr<Op> op = std::move(current_);
    next_ = Next::None;
    timer_->stop();
    if (op->mode == 1) {
        if (op->writeDone)
            op->writeDone(op->result, op->taken);
    } else if (op->readDone) {
        PlanReply reply;
        reply.result = op->result;
        reply.Cmd = std::move(op->reply);
        reply.Data = std::move(op->pieces);
        reply.buf = std::move(op->buf);
        op->readDone(reply);
    }
    // The next wait starts from the event loop, not inside this one's
    // callback (which may itself have started one).
    if (!current_ && !queue_.empty())
        schedule(Next::Start, 0);
}

void PlanFrm::cancel() {
    queue_.clear();
    current_.reset();
    next_ = Next::None;
    if (timer_)
        timer_->stop();
    closeWindow();
}

} // namespace zel::net
