#include "host/core/ReceivePath.h"

#include "plugin-interfaces/ErrorBoundary.h"

#include <algorithm>

namespace zel {

namespace {

constexpr char kUS = 31; // frames every text exchanged as a command

// Marks the byte loop as running for as long as it lives, also when an
// error leaves it.
class Draining {
public:
    explicit Draining(bool& flag) : flag_(flag) { flag_ = true; }
    ~Draining() { flag_ = false; }
    Draining(const Draining&) = delete;
    Draining& operator=(const Draining&) = delete;

private:
    bool& flag_;
};

} // namespace

ReceivePath::ReceivePath(PluginTable& plugins, ReceiveServices& services, size_t heldCap)
    : plugins_(plugins), svc_(services), logFlag_(services.receivedBytesLogged()),
      matcher_(heldCap) {}

ReceivePath::~ReceivePath() {
    matcher_.clearStates(); // no reading may outlive the trees
    trees_.destroy();
}

// ------------------------------------------------------------------- trees

std::vector<EscBuildIssue> ReceivePath::BuildEscTrees() {
    svc_.setStatus("Creating EscString Tree...");
    return trees_.build(plugins_);
}

void ReceivePath::DestroyEscTrees() {
    matcher_.clearStates();
    trees_.destroy();
    plugins_.currentTree = 0;
}

std::vector<EscBuildIssue> ReceivePath::rebuildEscTrees() {
    DestroyEscTrees();
    auto issues = BuildEscTrees();
    ResetEscMatch(true);
    return issues;
}

void ReceivePath::resetStream() {
    plugins_.currentTree = 0;
    plugins_.currentReceiver = 1;
    ResetEscMatch(true);
}

// ----------------------------------------------------------------- matcher

void ReceivePath::ResetEscMatch(bool force) {
    resetTo(force);
}

// Inlined where a pattern has just won: it runs once per escape.
[[gnu::always_inline]] inline void ReceivePath::resetTo(bool force) {
    int tree = plugins_.currentTree;
    if (tree < 0 || tree >= EscTrees::kTreeCount)
        tree = 0; // the table's field is public: never index outside the trees
    const clsEscTree* root = &trees_.ensureRoot(tree);
    matcher_.ResetEscMatch(force, root);
    partialTimeout_ = 0;
}

void ReceivePath::FlushEscBuffer() {
    if (draining_ || stopped_)
        return; // called from inside a plug-in call while bytes are matched
    Draining guard(draining_);
    // As after any error on the receive path: go on with the next byte.
    resumeAfterError("ReceivePath.FlushEscBuffer", [&] { flushHeld(); });
    drain();
    stampLastByte();
}

void ReceivePath::flushHeld() {
    partialTimeout_ = 0;
    const size_t n = matcher_.heldCount();
    if (n < 2) {
        if (n == 1)
            deliver(static_cast<uint8_t>(matcher_.held()[0]));
        ResetEscMatch(false);
        return;
    }
    flushCopy_.assign(matcher_.held());
    ResetEscMatch(false);
    deliver(static_cast<uint8_t>(flushCopy_[0]));
    // The others are matched again before any byte not yet matched: they go
    // to the front of the input, in order. A flush while these are matched
    // puts its own bytes in front of them in turn, which keeps the order a
    // nested re-match would give.
    for (size_t k = n; k-- > 1;)
        again_.push_back(static_cast<uint8_t>(flushCopy_[k]));
}

void ReceivePath::deliverHeldRun() {
    // The attempt grew past the bound on held bytes. Matching the held bytes
    // again would meet the same long attempt a few bytes further on, over
    // and over, so the held run goes to the receiver as data at once and
    // only the byte that did not fit is matched afresh: the work stays in
    // proportion to the bytes received.
    partialTimeout_ = 0;
    const std::string_view held = matcher_.held();
    const auto last = static_cast<uint8_t>(held.back());
    flushCopy_.assign(held.substr(0, held.size() - 1));
    ResetEscMatch(false);
    for (char c : flushCopy_)
        deliver(static_cast<uint8_t>(c));
    again_.push_back(last);
}

void ReceivePath::deliver(uint8_t ch) {
    if (stopped_)
        return;
    const int r = plugins_.currentReceiver;
    if (!plugins_.valid(r) || !plugins_.at(r).receiver)
        return; // no receiver: the byte has nowhere to go
    // An error of the receiver is ignored: the remaining held bytes are
    // still matched again and delivered. The table's reference is enough
    // for the call: a plug-in that ends the program inside it does so
    // through its parent, and the table's releases then wait for the event
    // loop (this runs for every byte, so no reference of its own is taken).
    plugins_.at(r).receiver->ReceiveData(ch);
}

// --------------------------------------------------------------- receiving

Status ReceivePath::setReceiving(bool value) {
    receiving_ = value;
    if (!value)
        stampLastByte();
    if (stopped_)
        return kOk;
    const int r = plugins_.currentReceiver;
    if (!plugins_.valid(r) || !plugins_.at(r).receiver)
        return kOk;
    IClientReceive& rec = *plugins_.at(r).receiver.get();
    return value ? rec.ReceiveStart() : rec.ReceiveEnd();
}

void ReceivePath::receiveChunk(std::string_view bytes) {
    setReceiving(true);
    receiveBytes(bytes);
    setReceiving(false);
}

void ReceivePath::receiveBytes(std::string_view bytes, const bool* attached) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* const end = p + bytes.size();
    // While logging is on, bytes go one by one, each logged just before it
    // is matched or handed on; so do NULs, and bytes fed from inside a
    // plug-in call. What decides it changes only in calls out of here, so
    // it is read again after each.
    auto byteByByte = [this] { return draining_ || stopped_ || !logFlag_ || *logFlag_; };
    bool slow = byteByByte();
    while (p != end) {
        if (attached && !*attached)
            return;
        if (slow || *p == 0) {
            ReceiveTermData(*p++, false);
            slow = byteByByte();
            continue;
        }
        // Plain text while nothing is held: every byte of the run would pass
        // through unmatched, so the run is found first and handed on whole.
        if (const EscProgram* prog = matcher_.idleProgram()) {
            const uint8_t* run = p;
            while (run != end && prog->plain(*run))
                ++run;
            if (run != p) {
                p = deliverRun(p, run, attached);
                slow = byteByByte();
                continue;
            }
        }
        // A byte to match, as ReceiveTermData matches it: while the attempt
        // stays partial nothing is handed on or run. Inside a chunk the
        // attempt goes on here, byte after byte, until it ends or a NUL
        // comes: no plug-in is called meanwhile, so nothing that was read
        // above can change (after an error the loop comes back here with
        // the next byte, as the matcher is then not idle or the byte goes
        // through as it would).
        int r = EscMatcher::kPartial;
        try {
            r = receiving_ ? matcher_.matchRun(p, end) : matcher_.MatchEscByte(*p++);
        } catch (...) {
            // As after any error on the receive path: go on with the next
            // byte. An attempt already under way keeps waiting for its end.
            reportCurrentErrorOnce("ReceivePath.receiveBytes");
            if (receiving_ && !matcher_.resetFlag()) {
                partialTimeout_ = 1;
                stampPending_ = true;
            }
            continue;
        }
        if (r == EscMatcher::kPartial) {
            partialTimeout_ = 1;
            stampPending_ = true;
            if (!receiving_)
                stampLastByte();
            continue;
        }
        partialTimeout_ = 0;
        if (r == EscMatcher::kComplete)
            settleWon();
        else
            settleByte(r);
        slow = byteByByte();
    }
}

void ReceivePath::settleWon() {
    // The usual end of an attempt inside a chunk: a pattern won. Its action
    // runs and the matcher goes back to the root in one guarded step, as
    // actOn would do for this answer; bytes a plug-in fed meanwhile are
    // matched after it.
    {
        Draining guard(draining_);
        // As after any error on the receive path: go on with the next byte.
        resumeAfterError("ReceivePath.ReceiveTermData", [&] {
            runMatched();
            resetTo(true);
        });
        if (!again_.empty() || !later_.empty())
            drain();
    }
    if (!receiving_)
        stampLastByte();
}

const uint8_t* ReceivePath::deliverRun(const uint8_t* p, const uint8_t* end, const bool* attached) {
    const int r = plugins_.currentReceiver;
    if (!plugins_.valid(r) || !plugins_.at(r).receiver)
        return end; // no receiver: the bytes have nowhere to go
    PluginEntry& e = plugins_.at(r);
    // The two ways below leave the same (EscapeRuns.* feeds receivers with
    // and without the shortcut).
    if (e.receiverRun) {
        // Our own receiver takes the run in one call; its bytes never reach
        // the session from there, so nothing can change in between.
        e.receiverRun->ReceiveRun(p, static_cast<size_t>(end - p));
        return end;
    }
    // One ReceiveData per byte, as the contract has it. Should anything
    // the call does reach the matcher or the stream's owner, the rest of
    // the run is matched byte by byte again.
    const uint64_t steps = matcher_.steps();
    const uint64_t nuls = droppedNuls_;
    for (; p != end; ++p) {
        if (stopped_ || (attached && !*attached) || plugins_.currentReceiver != r ||
            matcher_.steps() != steps || droppedNuls_ != nuls || !e.receiver)
            return p;
        e.receiver->ReceiveData(*p);
    }
    return end;
}

void ReceivePath::ReceiveTermData(uint8_t Ch, bool bIgnoreLogging) {
    if (Ch == 0 || draining_ || stopped_) {
        matchByte(Ch, bIgnoreLogging); // NUL, re-entry or a stopped path
        return;
    }
    if (!bIgnoreLogging)
        logReceived(Ch);
    if (matcher_.passesThrough(Ch)) {
        // Plain text while nothing is held: straight to the receiver.
        deliver(Ch);
        return;
    }
    // As long as the attempt stays partial nothing is handed on or run, so
    // no plug-in can be called in between: only the end of an attempt
    // takes the guarded path.
    int r = EscMatcher::kPartial;
    // As after any error on the receive path: go on with the next byte.
    if (!resumeAfterError("ReceivePath.ReceiveTermData", [&] { r = matcher_.MatchEscByte(Ch); }))
        return;
    if (r == EscMatcher::kPartial) {
        partialTimeout_ = 1;
        stampPending_ = true;
        if (!receiving_)
            stampLastByte();
        return;
    }
    partialTimeout_ = 0;
    settleByte(r);
}

void ReceivePath::settleByte(int answer) {
    // The byte just matched ended the attempt: the held bytes are handed on
    // or the pattern's action runs, as step() does after matching.
    {
        Draining guard(draining_);
        // As after any error on the receive path: go on with the next byte.
        resumeAfterError("ReceivePath.ReceiveTermData", [&] { actOn(answer); });
        if (!again_.empty() || !later_.empty())
            drain();
    }
    if (!receiving_)
        stampLastByte();
}

void ReceivePath::matchByte(uint8_t Ch, bool bIgnoreLogging) {
    if (stopped_)
        return;
    if (draining_) {
        // Called from inside a plug-in call while bytes are being matched:
        // the byte waits behind the bytes already taken in.
        later_.push_back({Ch, bIgnoreLogging});
        return;
    }
    {
        Draining guard(draining_);
        stepSafely(Ch, bIgnoreLogging);
        if (!again_.empty() || !later_.empty())
            drain();
    }
    if (!receiving_)
        stampLastByte();
}

void ReceivePath::stampLastByte() {
    if (stampPending_) {
        lastByteMs_ = svc_.monotonicMs();
        stampPending_ = false;
    }
}

void ReceivePath::drain() {
    for (;;) {
        if (stopped_) {
            again_.clear();
            later_.clear();
            return;
        }
        if (!again_.empty()) {
            const uint8_t ch = again_.back();
            again_.pop_back();
            stepSafely(ch, true);
        } else if (!later_.empty()) {
            const Fed f = later_.front();
            later_.pop_front();
            stepSafely(f.ch, f.ignoreLogging);
        } else {
            return;
        }
    }
}

void ReceivePath::stepSafely(uint8_t ch, bool ignoreLogging) {
    // As after any error on the receive path: go on with the next byte.
    resumeAfterError("ReceivePath.ReceiveTermData", [&] { step(ch, ignoreLogging); });
}

void ReceivePath::step(uint8_t ch, bool ignoreLogging) {
    if (ch == 0) {
        ++droppedNuls_;
        return; // neither logged, nor matched, nor delivered
    }
    // The time of the last byte matters only while a partial match waits,
    // so it is taken only when a partial match moves on.
    partialTimeout_ = 0;
    if (!ignoreLogging)
        logReceived(ch);
    if (matcher_.passesThrough(ch)) {
        deliver(ch); // what a mismatch at the idle root comes to
        return;
    }
    actOn(matcher_.MatchEscByte(ch));
}

void ReceivePath::actOn(int answer) {
    switch (answer) {
    case EscMatcher::kNoMatch:
        if (matcher_.heldCount() > matcher_.heldCap())
            deliverHeldRun();
        else
            flushHeld();
        return;
    case EscMatcher::kPartial:
        // The time is taken when the chunk ends (or at once outside a
        // chunk): the time-out is never applied inside a chunk, and a chunk
        // is fed in one go, so this is the time of its last byte.
        stampPending_ = true;
        partialTimeout_ = 1;
        return;
    default:
        runMatched();
        ResetEscMatch(true);
        return;
    }
}

[[gnu::always_inline]] inline void ReceivePath::runMatched() {
    const clsEscTree* leaf = matcher_.matchedLeaf();
    if (!leaf)
        return;
    // Copied out: the plug-in's action runs with the host's own array, and
    // nothing it does can reach the leaf afterwards.
    const int16_t plugin = leaf->ActionFlag;
    const int16_t index = leaf->SubActionFlag;
    svc_.escapeRecognised(matcher_.held());
    if (plugin == 0) {
        runBuiltIn(index);
        return;
    }
    // The trees hold the pattern object for as long as they stand, so no
    // reference is taken per escape; a plug-in that ends the session inside
    // the call does so through its parent, and the table's releases then
    // wait for the event loop.
    IClientEscTree* esc = trees_.escTree(plugin);
    if (stopped_ || !esc)
        return;
    const size_t count = matcher_.matchedArgCount() + 1;
    int32_t result = 0;
    Status status = kOk;
    // The two ways below act alike (EscapeRuns.* runs plug-ins with and
    // without the shortcut).
    if (IClientFastPath* fast = trees_.fastPath(plugin)) {
        // The arguments as views into the held bytes, which stay as they
        // are until the action has returned.
        if (argViews_.size() < count)
            argViews_.resize(count);
        argViews_[0] = {};
        matcher_.matchedArgViews(argViews_.data() + 1);
        status = fast->EscTreeProcessViews(index, argViews_.data(), count, &result);
    } else {
        // One argument array per number of arguments, kept from escape to
        // escape, so that filling it in neither resizes nor allocates.
        if (argsByCount_.size() <= count)
            argsByCount_.resize(count + 1);
        EscArgs& args = argsByCount_[count];
        matcher_.matchedArgs(args);
        status = esc->EscTreeProcess(index, &args, &result);
    }
    // A failing action leaves the stream where it was.
    if (failed(status) || stopped_)
        return;
    if (result == 2) {
        plugins_.currentTree = plugin;
        plugins_.currentReceiver = plugin;
    } else if (result == 3) {
        plugins_.currentTree = 0;
        plugins_.currentReceiver = 1;
    }
}

void ReceivePath::runBuiltIn(int16_t code) {
    auto everyPlugin = [this](Status (IClientMain::*member)()) {
        for (int i = 1; i <= plugins_.count() && !stopped_; ++i)
            if (ZelPtr<IClientMain> m = plugins_.at(i).main)
                (m.get()->*member)(); // errors ignored
    };
    switch (code) {
    case kCmdAddInQuery:
        plugins_.addInQuerySeen = true;
        sendAddInReport();
        break;
    case kCmdHold:
        everyPlugin(&IClientMain::OnCommandHold);
        break;
    case kCmdAccepted:
        everyPlugin(&IClientMain::OnCommandAccepted);
        break;
    case kCmdLogin:
        everyPlugin(&IClientMain::OnLogin);
        break;
    case kCmdLogout:
        everyPlugin(&IClientMain::OnLogOut);
        break;
    default:
        break;
    }
    plugins_.currentTree = 0;
    plugins_.currentReceiver = 1;
}

void ReceivePath::sendText(std::string text) {
    svc_.sendTermData(text);
}

void ReceivePath::sendAddInReport() {
    const std::string us(1, kUS);
    sendText(us + "ZEL CLIENT " + svc_.clientVersion() + us);
    for (int i = 1; i <= plugins_.count() && !stopped_; ++i) {
        ZelPtr<IClientMain> m = plugins_.at(i).main;
        if (!m)
            continue;
        VBool on = kFalse;
        std::string id, version;
        if (failed(m->get_Enabled(&on)) || failed(m->PlugInID(&id)) ||
            failed(m->PlugInVersion(&version)))
            continue; // this plug-in's text is left out, the others go
        // A switched-off plug-in reports an empty field, not "0".
        sendText(us + "ZEL ADDIN " + id + " " + (fromVBool(on) ? "1" : "") + " " + version + us);
    }
}

bool ReceivePath::flushStalePartialMatch() {
    stampLastByte();
    if (receiving_ || draining_ || stopped_ || partialTimeout_ == 0 ||
        lastByteMs_ + partialTimeout_ * kTimeoutMs >= svc_.monotonicMs())
        return false;
    Draining guard(draining_);
    settleStale();
    drain(); // bytes fed from inside a plug-in call meanwhile come after them
    stampLastByte();
    return true;
}

void ReceivePath::partialMatchAwaitsHeldBackBytes() {
    stampLastByte();
    if (partialTimeout_ != 0)
        lastByteMs_ = svc_.monotonicMs();
}

void ReceivePath::settleStale() {
    // Every byte held now is stale, and so is every attempt made of them
    // that is still partial when they run out: it is given up like a
    // mismatch (its first byte handed on, matching going on with the next),
    // so a run of stale bytes costs one time-out, not one per byte. This is
    // what flushing again and again until nothing is held does, worked out
    // in one pass over the bytes.
    //
    // Attempts that are given up leave, per byte, the table of readings
    // they had after it. An attempt that reaches the same table at the same
    // byte goes on the same way (a mismatch further on, or the end of the
    // bytes still partial), so it is given up there at once: an {X} run
    // that swallows the rest of the bytes is walked once, not once per
    // byte it holds.
    stale_.assign(matcher_.held());
    const size_t count = stale_.size();
    if (fate_.size() < count)
        fate_.resize(count);
    if (tables_.size() < count)
        tables_.resize(count);
    ++fateGeneration_;
    const EscProgram* fateProgram = nullptr;
    uint64_t fateEpoch = 0;
    auto fateValid = [&] {
        const EscProgram* p = matcher_.program();
        if (p != fateProgram || (p && p->tableEpoch() != fateEpoch)) {
            ++fateGeneration_; // tables of another program, or numbered anew
            fateProgram = p;
            fateEpoch = p ? p->tableEpoch() : 0;
        }
    };
    auto keepFate = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            fate_[i] = {tables_[i], fateGeneration_};
    };

    size_t start = 0;   // the first byte of the attempt under way
    size_t pos = count; // the next byte to match: the first attempt ran out
    auto giveUp = [&] {
        // The attempt's first byte is handed on; matching goes on with the
        // second.
        keepFate(start, pos);
        partialTimeout_ = 0;
        const auto first = static_cast<uint8_t>(stale_[start]);
        ResetEscMatch(false);
        deliver(first);
        pos = ++start;
    };
    while (start < count && !stopped_) {
        try {
            if (pos == count) {
                giveUp(); // ran out of bytes still partial
                continue;
            }
            const auto b = static_cast<uint8_t>(stale_[pos]);
            if (matcher_.passesThrough(b)) {
                deliver(b);
                start = ++pos;
                continue;
            }
            const int r = matcher_.MatchEscByte(b);
            if (r == EscMatcher::kPartial) {
                fateValid();
                tables_[pos] = matcher_.tableId();
                const bool met =
                    fate_[pos].generation == fateGeneration_ && fate_[pos].table == tables_[pos];
                ++pos;
                if (met)
                    giveUp(); // goes on as an attempt given up before
                continue;
            }
            if (r == EscMatcher::kComplete) {
                runMatched();
                ResetEscMatch(true);
                start = ++pos;
                continue;
            }
            // No reading took the byte (the bound on held bytes is never
            // met here: no attempt holds more than was held at the time-out).
            giveUp();
        } catch (...) {
            // As after any error on the receive path: go on with the next
            // byte. A failure met at every byte of the run is recorded once.
            reportCurrentErrorOnce("ReceivePath.flushStalePartialMatch");
            ResetEscMatch(false);
            start = pos = std::min(count, pos + 1);
        }
    }
    partialTimeout_ = 0;
}

void ReceivePath::deliverHeldBytes() {
    if (draining_ || stopped_)
        return;
    partialTimeout_ = 0;
    if (matcher_.heldCount() == 0)
        return;
    const std::string held(matcher_.held());
    ResetEscMatch(true);
    Draining guard(draining_);
    for (char c : held) {
        // As after any error on the receive path: go on with the next byte.
        resumeAfterError("ReceivePath.flushHeld", [&] { deliver(static_cast<uint8_t>(c)); });
    }
    drain();
}

void ReceivePath::stop() {
    stopped_ = true;
    again_.clear();
    later_.clear();
}

} // namespace zel
