// The receive path: every byte the database host sends enters here. NUL
// bytes are dropped; every other byte is logged and matched against the
// escape trees. Bytes no pattern claims go to the plug-in that holds the
// stream; a recognised plug-in pattern runs that plug-in's action, which may
// take the stream or give it back; a recognised built-in command is answered
// by the program itself. The session's one-second receive timer gives up
// stale partial matches here (flushStalePartialMatch).
//
// Plain C++ (no Qt): the session object forwards the transports, the timer,
// the File menu and the plug-ins' sends to it.
#pragma once

#include "host/core/EscTrees.h"
#include "host/core/PluginTable.h"
#include "shared/EscMatcher.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// What the receive path needs from the rest of the session.
class ReceiveServices {
public:
    virtual ~ReceiveServices() = default;
    // Sends one text to the database host through the send path.
    virtual void sendTermData(std::string& sData) = 0;
    // A byte received from a transport, for the session log (which writes it
    // only while logging is on). Bytes matched again are not passed here.
    virtual void logReceivedByte(uint8_t ch) = 0;
    // Where the session keeps whether logging is on: while it reads false
    // no byte is offered to logReceivedByte, so plain text costs no call
    // per byte. Null (the default) offers every byte. Read once, when the
    // receive path is made; the flag must outlive it.
    virtual const bool* receivedBytesLogged() { return nullptr; }
    // The program's version as "major.minor.revision", decimal.
    virtual std::string clientVersion() = 0;
    // A monotonic clock in milliseconds (never wall time).
    virtual int64_t monotonicMs() = 0;
    // A status-line text ("Creating EscString Tree...").
    virtual void setStatus(const std::string& /*text*/) {}
    // The held bytes of a recognised pattern, just before its action runs.
    virtual void escapeRecognised(std::string_view /*bytes*/) {}
};

class ReceivePath {
public:
    // The partial-match time-out, and the receive timer's period.
    static constexpr int64_t kTimeoutMs = 1000;

    ReceivePath(PluginTable& plugins, ReceiveServices& services,
                size_t heldCap = EscMatcher::kDefaultHeldCap);
    ~ReceivePath();
    ReceivePath(const ReceivePath&) = delete;
    ReceivePath& operator=(const ReceivePath&) = delete;

    // --- trees
    // Builds the trees (shows "Creating EscString Tree..." first).
    std::vector<EscBuildIssue> BuildEscTrees();
    // Empties the matcher's readings and releases every tree; held bytes,
    // the current receiver and the pattern objects stay.
    void DestroyEscTrees();
    // After a plug-in was switched on or off: destroy, build, forced reset.
    // The current tree becomes 0; the current receiver stays.
    std::vector<EscBuildIssue> rebuildEscTrees();
    // The File menu's Reset: the common tree and plug-in 1 hold the stream
    // again; held bytes are dropped undelivered.
    void resetStream();

    // --- matcher
    void ResetEscMatch(bool force);
    // Gives up the current attempt: the first held byte goes to the current
    // receiver, the others are matched again in order. Does nothing when
    // called from inside a plug-in call while bytes are being matched.
    void FlushEscBuffer();

    // --- receiving
    bool Receiving() const { return receiving_; }
    // Stores the flag, then calls ReceiveStart (true) or ReceiveEnd (false)
    // on the current receiver; returns that call's status.
    Status setReceiving(bool value);
    // Two lanes, one behaviour: ReceiveTermData takes a byte at a time,
    // receiveBytes a run (plain text handed on whole, an attempt matched by
    // EscMatcher::matchRun, the plug-ins reached through IClientFastPath
    // where they offer it). A change to either is made to both. Held equal
    // by EscapeRuns.* (tests/escape_runs_test.cpp: chunks against the same
    // bytes fed one by one); the byte lane is held to a plain reference
    // matcher by EscapeReference.* (tests/escape_reference_test.cpp).
    //
    // One byte from a transport (bIgnoreLogging false) or matched again.
    void ReceiveTermData(uint8_t Ch, bool bIgnoreLogging = false);
    // Bytes from a transport, as ReceiveTermData(b) for each in turn. While
    // nothing is held and logging is off, a run of bytes that no pattern
    // can begin goes to the receiver in one loop without being matched (in
    // one call when the receiver offers IClientFastPath). attached, when
    // given, is read before each byte: once it reads false the rest are not
    // taken (the transport was let go from inside a plug-in call).
    void receiveBytes(std::string_view bytes, const bool* attached = nullptr);
    // A whole chunk: Receiving true, every byte, Receiving false.
    void receiveChunk(std::string_view bytes);
    // The receive timer's first step: outside a chunk, a partial match whose last
    // byte came more than the time-out ago is given up, between one and two
    // seconds after its last byte. Every byte held at that moment is stale
    // and is settled in this one flush: the first is handed on and the
    // others matched again, and whatever of them is left held as a partial
    // match is given up the same way, until none of them is held. Bytes fed
    // from inside a plug-in call meanwhile come after them and wait as
    // usual. The work is in proportion to the stale bytes. Returns whether
    // it flushed.
    bool flushStalePartialMatch();
    // Reading from the host is held back until our output drains: the bytes
    // that may finish a partial match are waiting on our side, so the match
    // is not stale; its time-out starts again from now.
    void partialMatchAwaitsHeldBackBytes();
    // The connection is closing: the bytes held for an unfinished pattern go
    // in order, as data, to the plug-in that holds the stream, so that they
    // stay with the bytes before them (a print job is output at OnClose).
    // Nothing is held afterwards. Does nothing from inside a plug-in call
    // while bytes are matched: those bytes go on being matched.
    void deliverHeldBytes();
    // The session is ending (a plug-in closed it from inside a call, or the
    // program is shutting down): from now on no plug-in is called from here
    // and bytes still waiting to be matched are dropped.
    void stop();
    bool stopped() const { return stopped_; }

    // --- read access
    EscTrees& trees() { return trees_; }
    const EscMatcher& matcher() const { return matcher_; }
    std::string_view heldBytes() const { return matcher_.held(); }
    int partialTimeout() const { return partialTimeout_; }
    // NUL bytes dropped so far (they are neither logged, matched nor handed on).
    uint64_t droppedNuls() const { return droppedNuls_; }

    // Sends the add-in report (as on the add-in query).
    void sendAddInReport();

private:
    struct Fed {
        uint8_t ch;
        bool ignoreLogging;
    };

    void matchByte(uint8_t ch, bool ignoreLogging);
    void settleByte(int answer);
    void settleWon();
    void resetTo(bool force);
    void step(uint8_t ch, bool ignoreLogging);
    void actOn(int answer);
    void stepSafely(uint8_t ch, bool ignoreLogging);
    void drain();
    void flushHeld();
    void deliverHeldRun();
    void settleStale();
    void deliver(uint8_t ch);
    const uint8_t* deliverRun(const uint8_t* p, const uint8_t* end, const bool* attached);
    void logReceived(uint8_t ch) {
        if (!logFlag_ || *logFlag_)
            svc_.logReceivedByte(ch);
    }
    void runMatched();
    void runBuiltIn(int16_t code);
    void sendText(std::string text);
    void stampLastByte();

    PluginTable& plugins_;
    ReceiveServices& svc_;
    const bool* logFlag_; // whether received bytes are logged; null: always offered
    EscTrees trees_;
    EscMatcher matcher_;

    bool receiving_ = false;
    int partialTimeout_ = 0;    // seconds; 1 while a partial match waits
    int64_t lastByteMs_ = 0;    // when the partial match last moved on
    bool stampPending_ = false; // lastByteMs_ is still to be taken
    bool stopped_ = false;
    bool draining_ = false; // inside the byte loop
    uint64_t droppedNuls_ = 0;
    // Bytes still to match: held bytes fed again, next one last (a stack, so
    // that feeding bytes again in front of the others costs no allocation),
    // then bytes that arrived from inside a plug-in call, oldest first.
    std::vector<uint8_t> again_;
    std::deque<Fed> later_;
    std::string flushCopy_; // reused copy of the held bytes at a flush
    // The time-out's pass over stale bytes: the bytes, the table each byte
    // left the attempt under way at, and per byte the table of an attempt
    // given up there (valid while its generation is the current one).
    struct Fate {
        EscProgram::TableId table = EscProgram::kNone;
        uint64_t generation = 0;
    };
    std::string stale_;
    std::vector<EscProgram::TableId> tables_;
    std::vector<Fate> fate_;
    uint64_t fateGeneration_ = 0;
    std::vector<EscArgs> argsByCount_;       // argument arrays handed to EscTreeProcess
    std::vector<std::string_view> argViews_; // the same as views, for IClientFastPath
};

} // namespace zel
