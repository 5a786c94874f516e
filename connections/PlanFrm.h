// The PicLan waits: writing a block of text until the driver has taken all
// of it (PL_WriteBlock) and reading one command reply (PLS_GetCmd, one step
// of which is PLS_GetCmdSub).
//
// A wait is a state machine on the event loop. It calls the driver, pauses
// 50 ms on a clock timer whenever the driver has nothing to give or take,
// and lets the event loop run between steps; it never blocks and never
// spins a nested event loop. Its result and outputs reach the caller
// through a completion callback when it ends. The first step runs inside
// the call, so a write the driver takes at once completes before
// PL_WriteBlock returns.
//
// Times are whole elapsed seconds of the monotonic clock. Once a wait has
// gone longer than its short window without progress, the countdown window
// (PlanFrmView) is shown; it counts down to the long window, and its
// buttons restart the count ("Wait Longer") or end the wait with -104
// ("Timeout NOW!"). It closes when the wait makes progress (a write),
// completes, fails or times out.
//
// A block write may be given several tries, with a pause between them
// (WriteTries): a try that fails or times out is followed by the next,
// which goes on with the text the driver has not taken. The write is one
// wait to the user: the window stays up from one try to the next and
// counts down to the end of the last try, "Wait Longer" gives the write
// all its tries again, and "Timeout NOW!" ends it with no further try.
//
// One wait runs at a time: a wait asked for while another runs keeps its own
// state and starts when the earlier ones have ended, in the order asked.
// cancel() ends the running wait and the queued ones at once, without
// calling their callbacks, and closes the window (for shutting down).
//
// What the driver returns is not trusted: a count larger than was asked is
// taken as the count asked for, so no text is skipped and no buffer read
// past.
#pragma once

#include "connections/PlanDriver.h"
#include "shared/Clock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel::net {

// The countdown window as the waits see it.
class PlanFrmView {
public:
    virtual ~PlanFrmView() = default;
    // Shows the window with its texts as at load, centred on the screen.
    virtual void showWindow() = 0;
    virtual void setTimeMessage(const std::string& text) = 0;
    virtual void closeWindow() = 0;
};

// How often a block write is tried before it fails, and the pause between
// two tries.
struct WriteTries {
    int count = 1;
    int pauseMs = 0;
};

// One reply of PLS_GetCmd.
struct PlanReply {
    int16_t result = 0; // 0 or more: a complete reply; negative: an error code
    std::string Cmd;    // the reply line
    // The data part after the reply line's first attribute mark, in pieces
    // of a little over 30000 characters; at least one piece.
    std::vector<std::string> Data;
    std::string buf; // received text after the reply's delimiter
};

class PlanFrm {
public:
    static constexpr int16_t kTimeout = -104;
    // A reply longer than this ends the read with this code: a reply
    // without its delimiter cannot grow without bound.
    static constexpr int16_t kInvalidResponse = -105;
    static constexpr size_t kDefaultReplyLimit = 64u * 1024u * 1024u;
    static constexpr int kPauseMs = 50;
    static constexpr size_t kPieceSize = 30000;
    static constexpr char kAttributeMark = '\xFE';
    static constexpr const char* kCaption = "PicLan KX Timeout Warning";
    static constexpr const char* kLabel1 =
        "The requested PicLan operation is taking longer than is typical.";
    static constexpr const char* kTimeMessageAtLoad = "Operation will timeout in 120 seconds.";

    // taken: how many bytes of the text the driver took before the write
    // ended, all of it on success; a caller that tries again after a
    // failure sends only what follows them.
    using WriteDone = std::function<void(int16_t result, size_t taken)>;
    using ReadDone = std::function<void(const PlanReply& reply)>;

    // view may be null (no window is shown; the waits run the same); a view
    // outlives the PlanFrm or is taken away with setView(nullptr) first. A
    // completion callback may start or cancel waits but must not destroy
    // the PlanFrm.
    PlanFrm(PlanDriver& driver, Clock& clock, PlanFrmView* view = nullptr);
    ~PlanFrm();
    PlanFrm(const PlanFrm&) = delete;
    PlanFrm& operator=(const PlanFrm&) = delete;

    void setView(PlanFrmView* view) { view_ = view; }

    // Writes all of s to connection PNo. done gets 0 or more (the last
    // write count) when the driver took the whole text, or the negative
    // code of the last try (-104 on time-out, also after "Timeout NOW!")
    // with the count of bytes taken before it. An empty text completes with
    // 0 without calling the driver. The windows are in seconds and hold for
    // each try.
    void PL_WriteBlock(int16_t PNo, std::string s, int ShortTimeout, int LongTimeout,
                       WriteDone done, WriteTries tries = {});

    // Reads one reply ended by Delim (its first character is dropped from
    // the text kept) from connection PNo, starting with the text in buf.
    void PLS_GetCmd(int16_t PNo, const std::string& buf, const std::string& Delim, int ShortTimeout,
                    int LongTimeout, ReadDone done);

    // The window's buttons.
    void WaitLonger_Click();
    void TimeoutNow_Click();

    // Ends every wait at once without calling back, and closes the window.
    void cancel();

    bool busy() const { return current_ != nullptr; }
    size_t queued() const { return queue_.size(); }
    bool windowShown() const { return windowShown_; }
    void setReplyLimit(size_t bytes) { replyLimit_ = bytes; }

private:
    struct Op;
    enum class Next {
        None,
        Start,           // start the next queued wait
        WriteAfterPause, // mode 1, before the window
        WriteWindow,     // mode 1, the window's step
        WriteWindowAfterPause,
        NextTry,  // mode 1, after the pause between tries
        ReadStep, // mode 2, before the window
        ReadCheck,
        ReadWindow, // mode 2, the window's step
        ReadWindowCheck
    };

    int64_t now() const;
    void enqueue(std::unique_ptr<Op> op);
    void startNext();
    void schedule(Next next, int ms);
    void onTimer();
    void run(Next next);

    void writeLoop();
    void writeAfterPause();
    void writeWindowStep();
    void writeWindowAfterPause();
    // One driver write of the remaining text; true when it took some.
    bool writeOnce();
    // A try ended without the whole text: the next one, or the end.
    void endTry();
    void nextTry();

    void readStep();
    void readCheck();
    void readWindowStep();
    void readWindowCheck();
    // PLS_GetCmdSub: one step of the read; true when it found nothing to
    // read (the caller pauses 50 ms).
    bool PLS_GetCmdSub();

    void showWindow();
    void closeWindow();
    void updateCountdown();
    void finish();

    PlanDriver& driver_;
    Clock& clock_;
    PlanFrmView* view_;
    std::unique_ptr<Timer> timer_;
    Next next_ = Next::None;
    std::unique_ptr<Op> current_;
    std::deque<std::unique_ptr<Op>> queue_;
    bool windowShown_ = false;
    size_t replyLimit_ = kDefaultReplyLimit;
};

} // namespace zel::net
