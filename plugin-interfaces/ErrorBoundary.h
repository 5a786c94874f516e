// The one error boundary of the plug-in contract, and the one way to go on
// after a failing step.
//
// guarded(fn) runs the body of a contract member: an exception becomes
// kFail (a body that returns a Status passes it on), so no exception ever
// leaves a member. resumeAfterError(source, step) runs one step of a
// routine that ignores a failing step and goes on with the next: what the
// step threw is written to standard error and, when the caller holds the
// host's IClientParent, to the session log, so nothing is swallowed
// without a trace. A routine that falls back on the same failure at every
// call records it once (reportSwallowedErrorOnce, recordOnceAs, and
// reportCurrentErrorOnce in a catch block that goes on its own way).
#pragma once

#include "plugin-interfaces/zelcltsupt.h"
#include "shared/PrintableText.h"
#include "shared/ZelError.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <type_traits>

namespace zel {

// What a caught exception said: the run-time error number (-1 for an
// exception that is not a ZelError) and its text, and what kind of
// exception it was, for a caller that gives each kind a number of its own.
struct CaughtError {
    enum class Kind { Numbered, OutOfMemory, Standard, Unknown };
    int number = -1;
    std::string text;
    Kind kind = Kind::Unknown;
};

// Describes the exception being handled; call it inside a catch block only.
inline CaughtError describeCurrentError() {
    using Kind = CaughtError::Kind;
    try {
        throw;
    } catch (const ZelError& e) {
        return {e.number(), e.description(), Kind::Numbered};
    } catch (const std::bad_alloc& e) {
        return {-1, e.what(), Kind::OutOfMemory};
    } catch (const std::exception& e) {
        return {-1, e.what(), Kind::Standard};
    } catch (...) {
        return {-1, "unknown error", Kind::Unknown};
    }
}

// describeCurrentError for a caller that must not throw: when even the
// description cannot be made, the error reads as unknown.
inline CaughtError describeCurrentErrorOrUnknown() noexcept {
    try {
        return describeCurrentError();
    } catch (...) {
        CaughtError e;
        e.text = "unknown error"; // fits the string's own buffer: no allocation
        return e;
    }
}

// Runs fn; kOk when it returns (or its own Status when it gives one), kFail
// when it throws, after handing onError what was thrown.
template <class Fn, class OnError> Status guarded(Fn&& fn, OnError&& onError) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Fn&>>) {
            fn();
            return kOk;
        } else {
            return static_cast<Status>(fn());
        }
    } catch (...) {
        try {
            onError(describeCurrentError());
        } catch (...) {
            // The failure is already reported as kFail; a failing handler adds nothing.
        }
        return kFail;
    }
}

template <class Fn> Status guarded(Fn&& fn) noexcept {
    return guarded(std::forward<Fn>(fn), [](const CaughtError&) {});
}

// The line that records a swallowed error: "source: error 9: text", or
// "source: text" for an exception that carries no error number.
inline std::string swallowedErrorLine(const char* source, const CaughtError& e) {
    std::string line = source ? source : "";
    line += ": ";
    if (e.number != -1)
        line += "error " + std::to_string(e.number) + ": ";
    return line + e.text;
}

// Writes what a step swallowed to standard error, and to the session log
// through log when there is one. The error's text may quote the host's (a
// path, a program's name): what a terminal would act on is written in the
// session log's notation.
inline void reportSwallowedError(const char* source, const CaughtError& e,
                                 IClientParent* log) noexcept {
    try {
        std::string line = printableText(swallowedErrorLine(source, e));
        std::fprintf(stderr, "%s\n", line.c_str());
        if (log)
            log->WriteLog(line);
    } catch (...) {
        // Out of memory while reporting: the step's failure stays ignored.
    }
}

namespace detail {

// The causes this library has recorded once: "source: cause" lines. Kept
// from the heap so that it outlives the static destructors.
struct OnceRecord {
    std::mutex mutex;
    std::set<std::string> seen;
};

inline OnceRecord& onceRecord() {
    static auto* record = new OnceRecord;
    return *record;
}

} // namespace detail

// Records a swallowed error as reportSwallowedError does, but only the first
// time this source meets this cause (number and text) in this library: a
// routine that falls back on every call, such as a read of a term.ini that
// cannot be read, leaves one line, not one per call. True when it recorded.
inline bool reportSwallowedErrorOnce(const char* source, const CaughtError& e,
                                     IClientParent* log = nullptr) noexcept {
    // Distinct sources and causes are few; past this many, each is recorded
    // every time rather than remembered.
    constexpr size_t kMaxRemembered = 256;
    detail::OnceRecord& record = detail::onceRecord();
    try {
        {
            std::lock_guard<std::mutex> lock(record.mutex);
            std::string line = swallowedErrorLine(source, e);
            if (record.seen.count(line))
                return false;
            if (record.seen.size() < kMaxRemembered)
                record.seen.insert(std::move(line));
        }
        reportSwallowedError(source, e, log);
        return true;
    } catch (...) {
        return false; // out of memory: the error stays ignored
    }
}

// Forgets that this source has met this cause, so that its next meeting is
// recorded again. For a test that checks the first meeting's line whatever
// ran before it in the same process.
inline void forgetSwallowedErrorOnce(const char* source, const CaughtError& e) {
    detail::OnceRecord& record = detail::onceRecord();
    const std::string line = swallowedErrorLine(source, e);
    std::lock_guard<std::mutex> lock(record.mutex);
    record.seen.erase(line);
}

// What a routine hands a reader that falls back on a failure and goes on
// (IniFile::ReadIniOr): each failure recorded once per source and cause.
inline auto recordOnceAs(const char* source, IClientParent* log = nullptr) {
    return [source, log](const ZelError& e) {
        reportSwallowedErrorOnce(
            source, CaughtError{e.number(), e.description(), CaughtError::Kind::Numbered}, log);
    };
}

// Records the exception being handled as reportSwallowedErrorOnce does, for
// a catch block that drops it and goes on in a way of its own (a routine
// that meets the same failure at every byte leaves one line). Call it
// inside a catch block only.
inline void reportCurrentErrorOnce(const char* source, IClientParent* log = nullptr) noexcept {
    reportSwallowedErrorOnce(source, describeCurrentErrorOrUnknown(), log);
}

// Runs one step of a routine that goes on after a failing step. True when
// the step ran to its end, false when it threw (and the error was reported).
template <class Step>
bool resumeAfterError(const char* source, Step&& step, IClientParent* log = nullptr) noexcept {
    try {
        step();
        return true;
    } catch (...) {
        reportSwallowedError(source, describeCurrentErrorOrUnknown(), log);
        return false;
    }
}

} // namespace zel
